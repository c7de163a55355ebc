#include "OrvelUI/Panel/PanelListContent.h"

#include "OrvelUI/Panel/ClipRowDelegate.h"
#include "OrvelUI/Panel/PanelViewModel.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvel {
namespace {

constexpr int searchRowHeight = 56;
constexpr int sideInset = 12;

} // namespace

// The model's rows as a flat list; the delegate reads each row from the panel model itself.
class PanelListContent::Rows final : public QAbstractListModel {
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

PanelListContent::PanelListContent(PanelViewModel& model, PanelActions actions, const AssetStore* assets,
                                   QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(searchRowHeight);
    auto* searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(20, 0, 20, 0);
    searchField_ = new SearchField(
        {[this] { return QString::fromStdString(model_.query()); },
         [this](const QString& text) { model_.setQuery(text.toStdString()); }},
        QString::fromStdString(model_.searchPlaceholder()), searchTextSize, searchRow);
    searchLayout->addWidget(searchField_);
    layout->addWidget(searchRow);

    // The rule under the search row, drawn by paintEvent in the current appearance's colour.
    layout->addSpacing(1);

    rows_ = new Rows(model_, this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("results"));
    list_->setAccessibleName(QStringLiteral("Results"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(rows_);
    list_->setItemDelegate(new ClipRowDelegate(model_, actions_, assets, list_));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* listBox = new QVBoxLayout();
    listBox->setContentsMargins(sideInset - 4, 4, sideInset - 4, 4);
    listBox->addWidget(list_);
    layout->addLayout(listBox, 1);

    connect(&model_, &PanelViewModel::rowsChanged, this, [this] {
        rows_->reload();
        scrollToSelection();
    });
    connect(&model_, &PanelViewModel::queryChanged, this, [this] {
        searchField_->refresh(QString::fromStdString(model_.searchPlaceholder()), searchTextSize);
    });
    connect(&model_, &PanelViewModel::filterChanged, this, [this] {
        searchField_->refresh(QString::fromStdString(model_.searchPlaceholder()), searchTextSize);
    });
    const auto repaint = [this] { list_->viewport()->update(); };
    connect(&model_, &PanelViewModel::selectedIDChanged, this, [this, repaint] {
        repaint();
        scrollToSelection();
    });
    connect(&model_, &PanelViewModel::selectedIDsChanged, this, repaint);
    connect(&model_, &PanelViewModel::rowButtonsChanged, this, repaint);
    connect(&model_, &PanelViewModel::showExcerptsChanged, this, [this] { rows_->reload(); });
    connect(&Appearance::current(), &Appearance::changed, this, [this, repaint] {
        update();
        repaint();
    });

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto& rows = model_.rows();
        if (index.row() >= 0 && static_cast<std::size_t>(index.row()) < rows.size()) {
            if (const ClipHeader* clip = rows[static_cast<std::size_t>(index.row())].clipHeader()) {
                model_.setSelectedID(clip->id);
            }
        }
    });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const auto& rows = model_.rows();
        if (index.row() >= 0 && static_cast<std::size_t>(index.row()) < rows.size()) {
            if (const ClipHeader* clip = rows[static_cast<std::size_t>(index.row())].clipHeader()) {
                // The paste may refresh the list under the click.
                QMetaObject::invokeMethod(
                    this, [paste = actions_.paste, clip = *clip] { paste(clip); }, Qt::QueuedConnection);
            }
        }
    });

    if (actions_.searchFieldCreated) {
        actions_.searchFieldCreated(searchField_);
    }
}

PanelListContent::~PanelListContent() = default;

void PanelListContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, searchRowHeight, width(), 1), Theme::hairline.current());
}

void PanelListContent::scrollToSelection() {
    const auto& id = model_.selectedID();
    if (!id) {
        return;
    }
    const auto& rows = model_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const ClipHeader* clip = rows[i].clipHeader(); clip != nullptr && clip->id == *id) {
            list_->scrollTo(rows_->index(static_cast<int>(i)), QAbstractItemView::EnsureVisible);
            return;
        }
    }
}

} // namespace orvel
