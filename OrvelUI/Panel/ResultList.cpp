/*
 * Shows the panel model's rows in a list view and turns clicks, drags and assistive actions into
 * changes to that model or calls to the panel's actions. Changes come back as signals: new rows
 * reload the keys and the layout, then scroll to the selected clip, while a new selection
 * repaints. The view, the hit tests and the accessible elements share the model's row numbers, so
 * a reload drops the accessible elements before it publishes new keys. Handlers copy a clip or its
 * id before calling anything that may change the rows it was read from.
 */
#include "OrvelUI/Panel/ResultList.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/ClipRowDelegate.h"
#include "OrvelUI/Panel/RowContextMenu.h"
#include "OrvelUI/Shared/KeyedListModel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHoverEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace orvel {
namespace {

using ui::Tr;

constexpr int sideInset = 8;
constexpr int bottomInset = 8;

} // namespace

// The model's rows as a flat list; the delegate reads each row from the panel model itself.
class ResultList::Rows final : public KeyedListModel {
public:
    // Loads the keys at once, so rows the panel model already holds are listed without waiting for
    // its next rowsChanged.
    explicit Rows(const PanelViewModel& model, QObject* parent) : KeyedListModel(parent), model_(model) {
        reload();
    }

    // Answers the accessible text role alone; for every other role the view gets an empty value,
    // since the delegate does not paint from this data.
    QVariant data(const QModelIndex& index, int role) const override {
        const ListRow* row = at(index);
        if (row == nullptr || role != Qt::AccessibleTextRole) {
            return {};
        }
        if (const auto* header = row->sectionHeader()) {
            return QString::fromStdString(header->title);
        }
        // A row without a section header is a clip row, so clipHeader() is dereferenced without a
        // test.
        return QString::fromStdString(row->clipHeader()->title);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const ListRow* row = at(index);
        if (row == nullptr) {
            return Qt::NoItemFlags;
        }
        // A heading stays enabled but cannot be selected, which sets it apart from the clip rows.
        return row->isHeader() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    // A clip row by its clip's id, a section header by its place among the sections (below zero,
    // where no clip id is).
    void reload() {
        const auto& rows = model_.rows();
        std::vector<std::int64_t> keys;
        keys.reserve(rows.size());
        for (const ListRow& row : rows) {
            const ListRow::Header* header = row.sectionHeader();
            // The first section, index 0, gets key -1 and the third gets -3; without the extra one
            // the first would get 0, which is not below zero.
            keys.push_back(header ? -1 - header->index : row.clipHeader()->id);
        }
        publish(std::move(keys));
    }

private:
    // Null for an invalid index or one that dataRow() maps to no row. The pointer leads into the
    // panel model's rows, so it is for use at once and not for keeping.
    const ListRow* at(const QModelIndex& index) const {
        const auto row = index.isValid() ? dataRow(index.row()) : std::nullopt;
        return row ? &model_.rows()[*row] : nullptr;
    }

    const PanelViewModel& model_;
};

namespace {

// One row for assistive technology: a clip row is a selectable list item named by the row's
// spoken text, with the actions "Copy" and "Quick Preview"; a section header is a heading. The
// rows are painted, not widgets, so each is an element of the list's own accessible interface.
class ResultRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ResultRowAccessible(ResultList* list, const PanelViewModel& model, int row) : list_(list), model_(model), row_(row) {}

    // The list pointer empties itself when the list is destroyed, and the row number may lie past
    // the end once the rows shrink, so the other methods ask here before they index the rows.
    bool isValid() const override { return list_ && row_ >= 0 && std::size_t(row_) < model_.rows().size(); }
    // A painted row has no QObject behind it, so Qt cannot tie this interface to an object's
    // lifetime; ResultList registers it by id and deletes it itself.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        const ListRow& row = model_.rows()[std::size_t(row_)];
        if (const auto* header = row.sectionHeader()) {
            return QString::fromStdString(header->title);
        }
        // The spoken text comes from the delegate's facts about the clip, not from its title
        // alone.
        return QString::fromStdString(list_->rowDelegate()->facts(*row.clipHeader()).accessibilityText);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = list_->visualRect(list_->model()->index(row_, 0));
        // visualRect() is in viewport coordinates, and the viewport is inset by the list's
        // margins, so the mapping must start from the viewport and not from the list.
        return QRect(list_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return isValid() && model_.rows()[std::size_t(row_)].isHeader() ? QAccessible::Heading : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (const ClipHeader* clip = model_.rows()[std::size_t(row_)].clipHeader()) {
            state.selectable = true;
            // Selected covers both the current clip and the members of the multi-selection, while
            // focused is the current clip alone. The list itself takes no keyboard focus, so the
            // model's selection stands in for it.
            state.selected = model_.selectedID() == clip->id || model_.selectedIDs().contains(clip->id);
            state.focused = model_.selectedID() == clip->id;
        }
        const QRect shown = list_->visualRect(list_->model()->index(row_, 0));
        // A row scrolled wholly out of the viewport still exists as an element but is reported as
        // invisible.
        state.invisible = !list_->viewport()->rect().intersects(shown);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base class, so its address differs
        // from that of this object, and a plain conversion to void* would hand Qt the wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || model_.rows()[std::size_t(row_)].isHeader()) {
            return {};
        }
        return {copyAction(), previewAction()};
    }
    void doAction(const QString& name) override {
        if (list_) {
            list_->runAccessibleAction(row_, name);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // These two give both the names offered to assistive technology and the names
    // runAccessibleAction() compares with, so an action is recognised in the translated text it
    // was offered under.
    static QString copyAction() { return Tr::tr("Copy"); }
    static QString previewAction() { return Tr::tr("Quick Preview"); }

private:
    QPointer<ResultList> list_;
    const PanelViewModel& model_;
    int row_;
};

// The list as a list of its rows.
class ResultListAccessible final : public QAccessibleWidget {
public:
    ResultListAccessible(ResultList* list, const PanelViewModel& model)
        : QAccessibleWidget(list, QAccessible::List), model_(model) {}

    int childCount() const override { return int(model_.rows().size()); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? list()->accessibleRow(index) : nullptr;
    }
    // Works because accessibleRow() keeps its elements and returns the same pointer for the same
    // row. The search makes the elements of the rows it passes if they do not exist yet.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (list()->accessibleRow(i) == child) {
                return i;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Assistive technology asks in screen coordinates, while indexAt() expects viewport ones.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    ResultList* list() const { return static_cast<ResultList*>(widget()); }
    const PanelViewModel& model_;
};

QAccessibleInterface* resultListAccessible(const QString& className, QObject* object) {
    // Qt calls an accessibility factory with class names of many kinds of object; the exact name,
    // namespace included, is what makes the cast below valid. Returning null leaves the object to
    // other factories.
    if (className == QLatin1String("orvel::ResultList") && object && object->isWidgetType()) {
        auto* list = static_cast<ResultList*>(object);
        return new ResultListAccessible(list, list->viewModel());
    }
    return nullptr;
}

} // namespace

ResultList::ResultList(PanelViewModel& model, PanelActions actions, const AssetStore* assets, QWidget* parent)
    : QListView(parent), model_(model), actions_(std::move(actions)) {
    // Before anything makes the list's accessible interface, which is then kept.
    static const bool factoryInstalled = [] {
        // The static initialiser runs once per process, so further lists do not install the
        // factory again.
        QAccessible::installFactory(resultListAccessible);
        return true;
    }();
    (void)factoryInstalled;
    rows_ = new Rows(model_, this);
    delegate_ = new ClipRowDelegate(model_, actions_, assets, this);
    setObjectName(QStringLiteral("results"));
    setAccessibleName(Tr::tr("Results"));
    setFrameShape(QFrame::NoFrame);
    setModel(rows_);
    setItemDelegate(delegate_);
    // The view's own selection is switched off because the model holds the real one, and two of
    // them could disagree.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Clicking the list must not pull keyboard focus away from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, mouse moves would arrive only while a button is held, and the hovered row
    // could not follow the pointer.
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setViewportMargins(sideInset, 0, sideInset, bottomInset);

    connect(&model_, &PanelViewModel::rowsChanged, this, [this] {
        // The keys must be published first: scrollToSelection() finds the row in the panel model
        // and then asks rows_ for the index of that number.
        reload();
        scrollToSelection();
    });
    const auto repaint = [this] { viewport()->update(); };
    connect(&model_, &PanelViewModel::selectedIDChanged, this, [this, repaint] {
        repaint();
        scrollToSelection();
    });
    connect(&model_, &PanelViewModel::openCountChanged, this, [this] {
        // When the panel opens again the list starts from the top, unless it has no rows to scroll
        // to.
        if (rows_->rowCount({}) > 0) {
            scrollToTop();
        }
    });
    connect(&model_, &PanelViewModel::selectedIDsChanged, this, repaint);
    connect(&model_, &PanelViewModel::rowButtonsChanged, this, repaint);
    connect(&model_, &PanelViewModel::showExcerptsChanged, this, &ResultList::reload);
    connect(&Appearance::current(), &Appearance::changed, this, repaint);
}

ResultList::~ResultList() {
    // The row elements are registered with Qt by id and belong to no object, so they would outlive
    // the list if not deleted here.
    dropAccessibleRows();
}

void ResultList::reload() {
    // An element knows its row by number alone. Kept across a reload, the element for row 3 would
    // speak for whatever clip is now in row 3.
    dropAccessibleRows();
    rows_->reload();
    // Rows that stayed may have grown or shrunk (an excerpt shown, a title edited).
    scheduleDelayedItemsLayout();
}

void ResultList::dropAccessibleRows() {
    for (const auto& [row, id] : accessibleRows_) {
        QAccessible::deleteAccessibleInterface(id);
    }
    accessibleRows_.clear();
}

// Makes the element on the first request and afterwards returns the registered one, until a reload
// clears the map. A row outside the model gives null.
QAccessibleInterface* ResultList::accessibleRow(int row) const {
    if (row < 0 || std::size_t(row) >= model_.rows().size()) {
        return nullptr;
    }
    auto found = accessibleRows_.find(row);
    if (found == accessibleRows_.end()) {
        // Qt's accessibility queries are const, but the element needs a list it can run actions
        // on.
        auto* self = const_cast<ResultList*>(this);
        found = accessibleRows_
                    .emplace(row, QAccessible::registerAccessibleInterface(new ResultRowAccessible(self, model_, row)))
                    .first;
    }
    return QAccessible::accessibleInterface(found->second);
}

void ResultList::runAccessibleAction(int row, const QString& name) {
    // The request comes from outside and may name a row that has gone, so the range is tested
    // again here.
    if (row < 0 || std::size_t(row) >= model_.rows().size()) {
        return;
    }
    const ClipHeader* clip = model_.rows()[std::size_t(row)].clipHeader();
    if (clip == nullptr) {
        return;
    }
    // Starts out empty, so an unknown name, or an action the panel does not supply, ends in doing
    // nothing.
    PanelActions::ClipAction action;
    if (name == ResultRowAccessible::copyAction()) {
        action = actions_.copy;
    } else if (name == ResultRowAccessible::previewAction()) {
        action = actions_.togglePreview;
    }
    // The clip is copied into the queued call, so it no longer depends on the row. The list is the
    // context object, so the call is dropped if the list is destroyed first.
    if (action) {
        // The action may refresh the list, and with it this row.
        QMetaObject::invokeMethod(this, [action, clip = *clip] { action(clip); }, Qt::QueuedConnection);
    }
}

bool ResultList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::HoverEnter: {
        // Mouse and hover events are separate classes that both carry a position, so the cast has
        // to follow the event type.
        const QPoint point = event->type() == QEvent::MouseMove
                                 ? static_cast<QMouseEvent*>(event)->position().toPoint()
                                 : static_cast<QHoverEvent*>(event)->position().toPoint();
        const ClipHeader* clip = clipAt(point);
        // Over a heading or empty space there is no clip, and the hover is cleared just as when
        // the pointer leaves.
        delegate_->setHoveredClip(clip ? std::optional(clip->id) : std::nullopt);
        break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave: delegate_->setHoveredClip(std::nullopt); break;
    default: break;
    }
    return QListView::viewportEvent(event);
}

void ResultList::click(PanelViewModel& model, std::int64_t id, Qt::KeyboardModifiers modifiers) {
    if (modifiers.testFlag(Qt::ControlModifier)) {
        model.toggleSelection(id);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier) && model.selectedID()) {
        const auto& results = model.results();
        // Positions are counted in the results, which hold clips without the section headings,
        // because moveSelection() gets a distance in clips.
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
            // With the anchor at result 1 and the click on result 3 this moves by 2; with the
            // anchor at 3 and the click on 0 it moves by -3.
            model.moveSelection(*to - *from, true);
            return;
        }
    }
    // Also reached with Shift held when there is no anchor, or when either clip is not among the
    // results; the click then selects just the one clip.
    model.setSelectedIDs({});
    model.setSelectedID(id);
}

// Headings count here, unlike in the results: in a list of one heading and two clips, the second
// clip is row 2 but result 1.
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

// Null for empty space and for headings. The pointer is borrowed from the model's rows and must
// not be used after a call that may change them.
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
    // A press on a row button neither changes the selection nor arms a drag; it goes straight on
    // to the base class.
    if (event->button() == Qt::LeftButton && !onRowButton(point)) {
        if (const ClipHeader* clip = clipAt(point)) {
            // Kept as an id and set before click(), which may change the rows; the row number is
            // looked up again if a drag starts.
            pressedClip_ = clip->id;
            pressPoint_ = point;
            click(model_, clip->id, event->modifiers());
        }
    }
    QListView::mousePressEvent(event);
}

void ResultList::mouseMoveEvent(QMouseEvent* event) {
    // The distance is horizontal plus vertical: with a start distance of 10, a move of 6 right and
    // 4 down starts the drag, and shorter jitter stays a click.
    if (pressedClip_ && event->buttons().testFlag(Qt::LeftButton) &&
        (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Taking the id out means one press starts at most one drag, even if the provider has
        // nothing to offer.
        const auto id = std::exchange(pressedClip_, std::nullopt);
        const auto row = rowOf(*id);
        if (row && actions_.dragProvider) {
            const ClipHeader clip = *model_.rows()[std::size_t(*row)].clipHeader();
            if (std::unique_ptr<QMimeData> data = actions_.dragProvider(clip); data && !data->formats().isEmpty()) {
                auto* drag = new QDrag(this);
                // QDrag takes ownership of the data, so the unique pointer has to let go of it.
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
    // Copied because click() changes the model, after which the pointer into its rows may no
    // longer hold.
    const ClipHeader pasted = *clip;
    click(model_, pasted.id, event->modifiers());
    // The paste may refresh the list under the click.
    QMetaObject::invokeMethod(
        this, [paste = actions_.paste, pasted] {
            // The clip under the pointer is pasted, whatever the selection is by the time this
            // runs; an empty action does nothing.
            if (paste) {
                paste(pasted);
            }
        },
        Qt::QueuedConnection);
}

void ResultList::contextMenuEvent(QContextMenuEvent* event) {
    const ClipHeader* clip = clipAt(event->pos());
    if (clip == nullptr) {
        // Ignoring the event lets it travel on to the parent widget, as no clip was hit.
        event->ignore();
        return;
    }
    // Copied before the selection changes, since the menu's entries are built from it afterwards.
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
    // popup() returns while the menu is still open, so a unique pointer would destroy it at the
    // end of this function. Qt deletes it on close instead, or with the list, its parent.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(globalPos);
}

} // namespace orvel
