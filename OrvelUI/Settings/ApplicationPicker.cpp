/*
 * Lets the user pick applications from a searchable list or through a file dialog, and hands back
 * their identifiers. The constructor builds the widgets and ends with load(), which reads the
 * entries on a pool thread and posts them to the main thread, where they reach
 * ApplicationListModel. A sort-filter proxy stands between that model and the view, so the view's
 * row numbers are proxy rows, and identifiers are read through identifierRole. Drawing a row asks
 * the model for its icon, which queues the row for a timer. Both accepted() and takeFile() fill
 * chosen_ before they close the dialog with accept().
 */
#include "OrvelUI/Settings/ApplicationPicker.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "OrvelUI/Shared/FileDialogs.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ThumbnailCache.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace orvel {
namespace {

constexpr int margin = 16;
constexpr int iconGap = 10;
constexpr double namePoints = 12.5;
constexpr double identifierPoints = 11;

// Icon, name and identifier on one line; the chosen rows on the accent's soft tint.
class ApplicationRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the same for each row, which the view relies on: it is set to uniform item
    // sizes and may measure one row for the whole list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), ApplicationPicker::rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QRect row = option.rect;
        if (option.state.testFlag(QStyle::State_Selected)) {
            painter->fillRect(row, Theme::accentSoft.current());
        }
        int x = row.left() + 8;
        const QVariant icon = index.data(Qt::DecorationRole);
        if (icon.canConvert<QPixmap>()) {
            // QRect's centre rounds down, hence the added pixel. In a row from 0 to 29 the centre
            // is 14, so the icon starts at 14 - 9 + 1 = 6 and leaves six pixels above and below.
            const QRect frame(x, row.center().y() - ApplicationPicker::iconSide / 2 + 1, ApplicationPicker::iconSide,
                              ApplicationPicker::iconSide);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(frame, icon.value<QPixmap>());
        }
        // The icon's room is kept even when there is no icon, so the names line up and nothing
        // shifts when an icon arrives.
        x += ApplicationPicker::iconSide + iconGap;
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString identifier = index.data(ApplicationListModel::identifierRole).toString();
        // Measured with the painter's metrics: the list's screen decides the font's pixels.
        painter->setFont(Fonts::system(namePoints));
        const QFontMetrics nameMetrics = painter->fontMetrics();
        // The name takes its own width but at most two thirds of what is left, so that the
        // identifier keeps some room. In a row from 0 to 399, x is 36 here and the name gets at
        // most 363 * 2 / 3 = 242 pixels. The identifier then starts at 286 and has 399 - 8 - 286 =
        // 105.
        const int nameWidth = std::min(nameMetrics.horizontalAdvance(name) + 1, (row.right() - x) * 2 / 3);
        painter->setPen(Theme::textPrimary.current());
        painter->drawText(QRect(x, row.top(), nameWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          nameMetrics.elidedText(name, Qt::ElideRight, nameWidth));
        x += nameWidth + 8;
        painter->setFont(Fonts::system(identifierPoints));
        painter->setPen(Theme::textTertiary.current());
        // In a very narrow row the difference falls below zero, and the width is held at zero.
        const int idWidth = std::max(0, row.right() - 8 - x);
        // Cut in the middle, so that both the beginning and the end of a long identifier stay
        // readable.
        painter->drawText(QRect(x, row.top(), idWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(identifier, Qt::ElideMiddle, idWidth));
        painter->restore();
    }
};

} // namespace

// The cache is kept by reference and must outlive the model. An interval of 0 with a single shot
// runs loadWaitingIcons once per start, after control is back in the event loop.
ApplicationListModel::ApplicationListModel(ThumbnailCache& icons, QObject* parent)
    : QAbstractListModel(parent), cache_(icons) {
    iconTimer_.setSingleShot(true);
    iconTimer_.setInterval(0);
    connect(&iconTimer_, &QTimer::timeout, this, &ApplicationListModel::loadWaitingIcons);
}

// The queue holds row numbers, which mean nothing for the new entries, so it is emptied inside the
// reset. The icons are keyed by identifier and stay valid, so they are kept. A timer that is
// already running then finds nothing to do.
void ApplicationListModel::setEntries(std::vector<DesktopEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    waiting_.clear();
    queued_.clear();
    endResetModel();
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const {
    // A list has no children: a valid parent has to report zero rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const DesktopEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(entry.name);
    case identifierRole: return QString::fromStdString(entry.id);
    // The line break keeps the two parts apart for the filter: with the name "Firefox" and the
    // identifier "org.example", typing "foxorg" finds nothing.
    case searchRole: return QString::fromStdString(entry.name + '\n' + entry.id);
    case Qt::DecorationRole: {
        // An empty pixmap is an answer too: an application without an icon is remembered as such
        // and not queued again at each repaint.
        if (const auto found = icons_.find(entry.id); found != icons_.end()) {
            return found->second;
        }
        // Asked for by a row being drawn: made on a later turn of the event loop.
        if (!queued_.contains(index.row())) {
            // queued_ mirrors waiting_ as a set, so a row that is painted several times before its
            // turn is queued once. Both are mutable because a const data() call fills them.
            queued_.insert(index.row());
            waiting_.push_back(index.row());
            iconTimer_.start();
        }
        return {};
    }
    default: return {};
    }
}

void ApplicationListModel::loadWaitingIcons() {
    QElapsedTimer spent;
    spent.start();
    // An empty range to begin with: first lies past the last row and last before the first, so
    // last >= first holds only after a row was handled.
    int first = rowCount();
    int last = -1;
    // The rows asked for last are the ones on screen now.
    while (!waiting_.empty() && spent.elapsed() < iconBudgetMs) {
        const int row = waiting_.back();
        waiting_.pop_back();
        queued_.remove(row);
        if (row >= rowCount()) {
            continue;
        }
        const std::string& id = entries_[static_cast<std::size_t>(row)].id;
        // Two rows may share an identifier, or the icon may have been made since the row was
        // queued.
        if (icons_.contains(id)) {
            continue;
        }
        // A placeholder while the icon file is read; the row is drawn again when it is in.
        icons_[id] = cache_.appIcon(id, [model = QPointer<ApplicationListModel>(this), id] {
                         if (model) {
                             model->iconArrived(id);
                         }
                     }).value_or(QPixmap());
        first = std::min(first, row);
        last = std::max(last, row);
    }
    // One repaint for the turn's icons.
    if (last >= first) {
        // The range spans the lowest to the highest row handled: rows 3 and 58 give one signal for
        // 3 to 58, not two.
        emit dataChanged(index(first), index(last), {Qt::DecorationRole});
    }
    // The budget ran out. The rest waits for another turn, so that input and painting get in
    // between.
    if (!waiting_.empty()) {
        iconTimer_.start();
    }
}

// The entries may have been replaced since the icon was asked for, so rows are looked up by
// identifier instead of being remembered. Each row that has the identifier is redrawn, and if none
// has it the icon is merely stored.
void ApplicationListModel::iconArrived(const std::string& id) {
    icons_[id] = cache_.cached(ThumbnailCache::appIconKey(id)).value_or(QPixmap());
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        if (entries_[row].id == id) {
            emit dataChanged(index(int(row)), index(int(row)), {Qt::DecorationRole});
        }
    }
}

ApplicationPicker::ApplicationPicker(Options options, QWidget* parent) : QDialog(parent), options_(std::move(options)) {
    setWindowTitle(options_.multiple ? ui::Tr::tr("Add Apps") : ui::Tr::tr("Choose an App"));
    resize(width, height);
    // Resolved here once, since both load() and takeFile() read options_.folders.
    if (options_.folders.empty()) {
        options_.folders = DesktopEntryIndex::standardDirectories();
    }
    ThumbnailCache& icons = options_.icons != nullptr ? *options_.icons : ThumbnailCache::shared();
    model_ = new ApplicationListModel(icons, this);
    filter_ = new QSortFilterProxyModel(this);
    filter_->setSourceModel(model_);
    filter_->setFilterRole(ApplicationListModel::searchRole);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(ui::Tr::tr("Search applications"));
    search_->setAccessibleName(ui::Tr::tr("Search applications"));
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    column->addWidget(search_);
    list_ = new QListView(this);
    list_->setModel(filter_);
    list_->setItemDelegate(new ApplicationRowDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(options_.multiple ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
    list_->setAccessibleName(ui::Tr::tr("Applications"));
    column->addWidget(list_, 1);
    note_ = new ThemedLabel(QString(), 11.5, Theme::danger);
    note_->setWordWrap(true);
    note_->hide();
    column->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    file_ = new SecondaryButton(ui::Tr::tr("Choose File\u2026"), this);
    auto* cancel = new SecondaryButton(ui::Tr::tr("Cancel"), this);
    add_ = new PrimaryButton(options_.multiple ? ui::Tr::tr("Add") : ui::Tr::tr("Choose"), this);
    // Nothing is selected yet. The selectionChanged handler below enables the button, and being
    // the default button it also answers Return from the search field.
    add_->setEnabled(false);
    add_->setDefault(true);
    buttons->addWidget(file_);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    column->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &ApplicationPicker::applyFilter);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { add_->setEnabled(list_->selectionModel()->hasSelection()); });
    connect(list_, &QListView::doubleClicked, this, [this] { accepted(); });
    connect(add_, &QPushButton::clicked, this, [this] { accepted(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(file_, &QPushButton::clicked, this, [this] {
        // The built-in dialog is a lambda called on the spot, so both branches yield an optional
        // path. An empty one means cancelled and leaves the picker as it was.
        const auto file = options_.chooseFile ? options_.chooseFile(this)
                                              : [this]() -> std::optional<std::filesystem::path> {
            const auto chosen = FileDialogs::openFile(this, ui::Tr::tr("Choose an Application"),
                                                      QStringLiteral("/usr/share/applications"),
                                                      ui::Tr::tr("Applications (*.desktop);;All Files (*)"));
            if (!chosen) {
                return std::nullopt;
            }
            return std::filesystem::path(chosen->toStdString());
        }();
        if (file) {
            takeFile(*file);
        }
    });
    new QShortcut(QKeySequence::Close, this, this, &QDialog::reject);
    search_->setFocus();
    // The entries arrive through a queued call, which cannot run before control returns to the
    // event loop. A caller can therefore still connect to loaded() after constructing the picker.
    load();
}

// Runs on each edit and once after loading. The text is matched literally, without wildcards, and
// outer spaces are ignored. A selection that is still there is left alone.
void ApplicationPicker::applyFilter() {
    filter_->setFilterFixedString(search_->text().trimmed());
    // The first match is ready for Return.
    if (filter_->rowCount() > 0 && !list_->selectionModel()->hasSelection()) {
        list_->setCurrentIndex(filter_->index(0, 0));
    }
}

bool ApplicationPicker::eventFilter(QObject* watched, QEvent* event) {
    // Up and Down move through the list while the search field keeps the keyboard.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int rows = filter_->rowCount();
            if (rows > 0) {
                // No current row counts as -1, so Down goes to row 0, and Up gives -2, which is
                // clamped to 0. On the last of five rows Down gives 5 and stays at 4.
                const int at = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
                const int next = std::clamp(at + (key == Qt::Key_Down ? 1 : -1), 0, rows - 1);
                list_->setCurrentIndex(filter_->index(next, 0));
            }
            // Consumed even when the list is empty, so that the field does not act on the key.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString ApplicationPicker::note() const {
    return note_->text();
}

void ApplicationPicker::load() {
    // Hundreds of small files: read on a worker, handed back to the main thread.
    auto done = [self = QPointer(this)](std::vector<DesktopEntry> entries) {
        if (!self) {
            return;
        }
        self->model_->setEntries(std::move(entries));
        self->loaded_ = true;
        // The reset cleared the selection, and text may already have been typed: filtering again
        // selects the first match before loaded() is emitted.
        self->applyFilter();
        emit self->loaded();
    };
    // The worker gets its own copy of the folders and does not touch the dialog's members.
    QThreadPool::globalInstance()->start([folders = options_.folders, done = std::move(done)]() mutable {
        DesktopEntryIndex index(folders);
        std::vector<DesktopEntry> entries;
        for (const DesktopEntry& entry : index.entries()) {
            if (!entry.noDisplay) {
                // Copied, because the index is local to this task and ends with it.
                entries.push_back(entry);
            }
        }
        std::ranges::sort(entries, [](const DesktopEntry& a, const DesktopEntry& b) {
            const std::string left = Ascii::lowercased(a.name);
            const std::string right = Ascii::lowercased(b.name);
            // The identifier settles equal names, so "Files" and "files" keep the same order on
            // each run.
            return left != right ? left < right : a.id < b.id;
        });
        // Posted to qApp rather than to the dialog, since the application object lives on the main
        // thread and the worker must not use a dialog that may be gone.
        QMetaObject::invokeMethod(
            qApp, [done = std::move(done), entries = std::move(entries)]() mutable { done(std::move(entries)); },
            Qt::QueuedConnection);
    });
}

// Asks an index over the same folders for the file's identifier, on the calling thread. A file
// that has none shows the note and leaves the dialog open with chosen_ untouched.
void ApplicationPicker::takeFile(const std::filesystem::path& file) {
    DesktopEntryIndex index(options_.folders);
    const std::optional<std::string> identifier = index.identifierOfFile(file);
    if (!identifier) {
        note_->setText(ui::Tr::tr(notAnApplication));
        note_->show();
        return;
    }
    chosen_.clear();
    // With multiple choice the file is added to the rows selected so far; with single choice it
    // replaces the selected row.
    if (options_.multiple) {
        for (const QModelIndex& row : list_->selectionModel()->selectedRows()) {
            chosen_.push_back(row.data(ApplicationListModel::identifierRole).toString().toStdString());
        }
    }
    chosen_.push_back(*identifier);
    accept();
}

void ApplicationPicker::accepted() {
    QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // selectedRows() follows the order of the selection's ranges, not of the list: picking row 7
    // and then row 2 could give 7 first. Sorting by row restores the list's order.
    std::ranges::sort(rows, [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    chosen_.clear();
    for (const QModelIndex& row : rows) {
        chosen_.push_back(row.data(ApplicationListModel::identifierRole).toString().toStdString());
    }
    accept();
}

std::vector<std::string> ApplicationPicker::choose(QWidget* parent, bool multiple) {
    Options options;
    options.multiple = multiple;
    ApplicationPicker picker(std::move(options), parent);
    if (picker.exec() != QDialog::Accepted) {
        return {};
    }
    // Returned by value, as the picker and its list end with this function.
    return picker.chosen();
}

} // namespace orvel
