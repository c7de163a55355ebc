#include "OrvelUI/Panel/ResultList.h"

#include "OrvelUI/Panel/ClipRowDelegate.h"
#include "OrvelUI/Panel/PanelViewModel.h"
#include "OrvelUI/Panel/RowContextMenu.h"
#include "OrvelPlatform/Appearance/Appearance.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace orvel {
namespace {

constexpr int sideInset = 8;
constexpr int bottomInset = 8;

} // namespace

// The model's rows as a flat list; the delegate reads each row from the panel model itself.
class ResultList::Rows final : public QAbstractListModel {
public:
    explicit Rows(const PanelViewModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(model_.rows().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::AccessibleTextRole) {
            return {};
        }
        const ListRow& row = model_.rows()[static_cast<std::size_t>(index.row())];
        if (const auto* header = row.sectionHeader()) {
            return QString::fromStdString(header->title);
        }
        return QString::fromStdString(row.clipHeader()->title);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) {
            return Qt::NoItemFlags;
        }
        const bool clip = !model_.rows()[static_cast<std::size_t>(index.row())].isHeader();
        return clip ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    }
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    const PanelViewModel& model_;
};

ResultList::ResultList(PanelViewModel& model, PanelActions actions, const AssetStore* assets, QWidget* parent)
    : QListView(parent), model_(model), actions_(std::move(actions)) {
    rows_ = new Rows(model_, this);
    delegate_ = new ClipRowDelegate(model_, actions_, assets, this);
    setObjectName(QStringLiteral("results"));
    setAccessibleName(QStringLiteral("Results"));
    setFrameShape(QFrame::NoFrame);
    setModel(rows_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setViewportMargins(sideInset, 0, sideInset, bottomInset);

    connect(&model_, &PanelViewModel::rowsChanged, this, [this] {
        rows_->reload();
        scrollToSelection();
    });
    const auto repaint = [this] { viewport()->update(); };
    connect(&model_, &PanelViewModel::selectedIDChanged, this, [this, repaint] {
        repaint();
        scrollToSelection();
    });
    connect(&model_, &PanelViewModel::openCountChanged, this, [this] {
        if (rows_->rowCount({}) > 0) {
            scrollToTop();
        }
    });
    connect(&model_, &PanelViewModel::selectedIDsChanged, this, repaint);
    connect(&model_, &PanelViewModel::rowButtonsChanged, this, repaint);
    connect(&model_, &PanelViewModel::showExcerptsChanged, this, [this] { rows_->reload(); });
    connect(&Appearance::current(), &Appearance::changed, this, repaint);
}

ResultList::~ResultList() = default;

void ResultList::click(PanelViewModel& model, std::int64_t id, Qt::KeyboardModifiers modifiers) {
    if (modifiers.testFlag(Qt::ControlModifier)) {
        model.toggleSelection(id);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier) && model.selectedID()) {
        const auto& results = model.results();
        const auto indexOf = [&results](std::int64_t clip) -> std::optional<std::int64_t> {
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (results[i].id == clip) {
                    return static_cast<std::int64_t>(i);
                }
            }
            return std::nullopt;
        };
        const auto from = indexOf(*model.selectedID());
        const auto to = indexOf(id);
        if (from && to) {
            model.moveSelection(*to - *from, true);
            return;
        }
    }
    model.setSelectedIDs({});
    model.setSelectedID(id);
}

std::optional<int> ResultList::rowOf(std::int64_t id) const {
    const auto& rows = model_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const ClipHeader* clip = rows[i].clipHeader(); clip != nullptr && clip->id == id) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

void ResultList::scrollToSelection() {
    const auto& id = model_.selectedID();
    if (!id) {
        return;
    }
    if (const auto row = rowOf(*id)) {
        scrollTo(rows_->index(*row), QAbstractItemView::EnsureVisible);
    }
}

const ClipHeader* ResultList::clipAt(QPoint point) const {
    const QModelIndex index = indexAt(point);
    const auto& rows = model_.rows();
    if (!index.isValid() || std::size_t(index.row()) >= rows.size()) {
        return nullptr;
    }
    return rows[std::size_t(index.row())].clipHeader();
}

bool ResultList::onRowButton(QPoint point) const {
    const ClipHeader* clip = clipAt(point);
    return clip != nullptr && delegate_->buttonAt(*clip, visualRect(indexAt(point)), true, point).has_value();
}

void ResultList::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    pressedClip_.reset();
    if (event->button() == Qt::LeftButton && !onRowButton(point)) {
        if (const ClipHeader* clip = clipAt(point)) {
            pressedClip_ = clip->id;
            pressPoint_ = point;
            click(model_, clip->id, event->modifiers());
        }
    }
    QListView::mousePressEvent(event);
}

void ResultList::mouseMoveEvent(QMouseEvent* event) {
    if (pressedClip_ && event->buttons().testFlag(Qt::LeftButton) &&
        (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        const auto id = std::exchange(pressedClip_, std::nullopt);
        const auto row = rowOf(*id);
        if (row && actions_.dragProvider) {
            const ClipHeader clip = *model_.rows()[std::size_t(*row)].clipHeader();
            if (std::unique_ptr<QMimeData> data = actions_.dragProvider(clip); data && !data->formats().isEmpty()) {
                auto* drag = new QDrag(this);
                drag->setMimeData(data.release());
                drag->exec(Qt::CopyAction);
            }
        }
        return;
    }
    QListView::mouseMoveEvent(event);
}

void ResultList::mouseReleaseEvent(QMouseEvent* event) {
    pressedClip_.reset();
    QListView::mouseReleaseEvent(event);
}

void ResultList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const ClipHeader* clip = clipAt(point);
    if (event->button() != Qt::LeftButton || clip == nullptr || onRowButton(point)) {
        // A row button takes both clicks of a double click as clicks of its own.
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    const ClipHeader pasted = *clip;
    click(model_, pasted.id, event->modifiers());
    // The paste may refresh the list under the click.
    QMetaObject::invokeMethod(
        this, [paste = actions_.paste, pasted] {
            if (paste) {
                paste(pasted);
            }
        },
        Qt::QueuedConnection);
}

void ResultList::contextMenuEvent(QContextMenuEvent* event) {
    const ClipHeader* clip = clipAt(event->pos());
    if (clip == nullptr) {
        event->ignore();
        return;
    }
    const ClipHeader clicked = *clip;
    // A row outside the selection becomes the selection, so the menu acts on what it shows.
    if (!RowContextMenu::isInSelection(model_, clicked.id)) {
        RowContextMenu::select(model_, clicked.id);
    }
    showMenu(clicked, event->globalPos());
    event->accept();
}

void ResultList::showMenu(const ClipHeader& clip, QPoint globalPos) {
    std::unique_ptr<QMenu> menu = RowContextMenu::menu(RowContextMenu::entries(clip, model_, actions_), this);
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(globalPos);
}

} // namespace orvel
