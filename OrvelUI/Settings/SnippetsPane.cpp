/*
 * Lists the stored snippets in a settings pane whose rows are painted by a delegate instead of
 * being built from widgets. SnippetsPane::reload() reads the service into the model, and the
 * model's reset makes the list refit its height. rowParts() lays out a row for both the delegate
 * and the mouse handlers, so a click is tested against the rectangles that were painted. The list
 * reports edit and remove through two callbacks to the pane, which opens the controller's editor
 * or removes the snippet and reads the store again. The pane has no contents to list until
 * reload() runs, which showEvent() sees to.
 */
#include "OrvelUI/Settings/SnippetsPane.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace orvel {
namespace {

// Both the layout and the painter ask here, so the box measured for the link fits the word in
// whatever language is drawn.
QString editText() {
    return ui::Tr::tr("Edit");
}

// Made once: a scroll paints a dozen rows per frame, each asking for them several times.
const QFont& nameFont() {
    // A local static is built on the first call, not at program start: a QFont needs the
    // application object to exist.
    static const QFont font = Fonts::system(13);
    return font;
}
const QFont& bodyFont() {
    static const QFont font = Fonts::system(11.5);
    return font;
}
const QFont& abbreviationFont() {
    static const QFont font = Fonts::monospaced(11);
    return font;
}
const QFont& linkFont() {
    static const QFont font = Fonts::system(12);
    return font;
}

// The parts of one row, right to left: trash, "Edit", the abbreviation, then the texts.
struct RowParts {
    QRect trash;
    QRect edit;
    QRect abbreviation;
    QRect texts;
};

// Lays the parts out from the right edge, each one gap left of the last, and leaves the remainder
// to the texts. In a row from 0 to 399 the trash starts at 378; an "Edit" 24 wide starts at 378 -
// 10 - 24 = 344, and without an abbreviation the texts are 334 wide.
RowParts rowParts(const QRect& row, const std::optional<std::string>& abbreviation) {
    RowParts parts;
    const int middle = row.center().y();
    const int side = SnippetListView::trashSide;
    // The + 1 makes up for QRect::right() being left + width - 1: with right() at 399 and a side
    // of 22 the square covers 378 to 399, flush with the row.
    parts.trash = QRect(row.right() - side + 1, middle - side / 2, side, side);
    const QFontMetrics link(linkFont());
    const int editWidth = link.horizontalAdvance(editText());
    parts.edit = QRect(parts.trash.left() - SnippetListView::gap - editWidth, middle - link.height() / 2, editWidth,
                       link.height());
    int textsRight = parts.edit.left() - SnippetListView::gap;
    if (abbreviation) {
        // The cap of a third keeps a long abbreviation from crowding out the name: in a row 300
        // wide, one measuring 150 gets 100 and paint() elides it.
        const QFontMetrics mono(abbreviationFont());
        // A little slack: the painter's metrics may round a glyph up.
        const int width =
            std::min(mono.horizontalAdvance(QString::fromStdString(*abbreviation)) + 4, row.width() / 3);
        parts.abbreviation = QRect(textsRight - width, middle - mono.height() / 2, width, mono.height());
        textsRight = parts.abbreviation.left() - SnippetListView::gap;
    }
    // In a very narrow row the buttons can use up all the room; the width then stops at 0 instead
    // of going negative.
    parts.texts = QRect(row.left(), row.top(), std::max(0, textsRight - row.left()), row.height());
    return parts;
}

class SnippetRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Width 0 asks for no horizontal room, as a list view in its default layout stretches rows to
    // the viewport. The height has to be the one fitRows() multiplies by, or the rows would not
    // fill the list exactly.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, SnippetListView::rowHeight};
    }

    // Reads the Snippet straight from the model, because data() does not offer the abbreviation.
    // With any other model type, such as a proxy in between, the cast gives null and the row stays
    // blank.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = qobject_cast<const SnippetListModel*>(index.model());
        if (model == nullptr || index.row() >= static_cast<int>(model->items().size())) {
            return;
        }
        const Snippet& snippet = model->items()[static_cast<std::size_t>(index.row())];
        // One painter serves many rows, so the pen, brush, font and render hint set here must not
        // leak into the next one.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The highlight marks the row the keys act on, so it goes away when the list loses the
        // keyboard focus.
        if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::accentSoft.current());
            painter->drawRoundedRect(QRectF(option.rect).adjusted(-6, 2, 6, -2), 6, 6);
        }
        const RowParts parts = rowParts(option.rect, snippet.abbreviation);

        const QFontMetrics nameMetrics(nameFont());
        const QFontMetrics bodyMetrics(bodyFont());
        // Name, 2 px, body, centred as one block: with line heights of 16 and 14 the block is 32
        // high and starts (46 - 32) / 2 = 7 px below the row's top.
        const int textHeight = nameMetrics.height() + 2 + bodyMetrics.height();
        const int top = parts.texts.top() + (parts.texts.height() - textHeight) / 2;
        painter->setFont(nameFont());
        painter->setPen(Theme::textPrimary.current());
        const QRect nameBox(parts.texts.left(), top, parts.texts.width(), nameMetrics.height());
        painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(QString::fromStdString(snippet.name), Qt::ElideRight, nameBox.width()));
        // The body on one line: each line feed becomes a space.
        QString body = QString::fromStdString(snippet.body);
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->setFont(bodyFont());
        painter->setPen(Theme::textSecondary.current());
        // bottom() is the last pixel inside the name box, so + 3 leaves the 2 px counted in
        // textHeight.
        const QRect bodyBox(parts.texts.left(), nameBox.bottom() + 3, parts.texts.width(), bodyMetrics.height());
        painter->drawText(bodyBox, Qt::AlignLeft | Qt::AlignVCenter,
                          bodyMetrics.elidedText(body, Qt::ElideRight, bodyBox.width()));

        if (snippet.abbreviation) {
            const QFontMetrics mono(abbreviationFont());
            painter->setFont(abbreviationFont());
            painter->setPen(Theme::textTertiary.current());
            painter->drawText(parts.abbreviation, Qt::AlignRight | Qt::AlignVCenter,
                              mono.elidedText(QString::fromStdString(*snippet.abbreviation), Qt::ElideRight,
                                              parts.abbreviation.width()));
        }
        QFont link = linkFont();
        // The option tells that the pointer is over the row, not where in it, so the cursor
        // position is looked up here. mouseMoveEvent() repaints the row on each move to keep this
        // current.
        const bool hoverEdit = option.state & QStyle::State_MouseOver &&
                               parts.edit.contains(option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint());
        link.setUnderline(hoverEdit);
        painter->setFont(link);
        painter->setPen(Theme::accent.current());
        painter->drawText(parts.edit, Qt::AlignCenter, editText());

        const QSize symbol(14, 14);
        // The centre of a 22 px square falls on its pixel 10; going back 7 - 1 = 6 starts the 14
        // px symbol at 4, which leaves 4 px on both sides.
        const QRect symbolRect(parts.trash.center() - QPoint(symbol.width() / 2 - 1, symbol.height() / 2 - 1), symbol);
        // The pixmap is asked for at the screen's pixel ratio so that it stays sharp on a
        // high-density display.
        const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1;
        painter->drawPixmap(symbolRect, Symbols::pixmap("trash", symbol, Theme::textSecondary.current(), ratio));
        painter->restore();
    }
};

} // namespace

// The reset drops the view's current row and selection, and replacing the vector invalidates any
// Snippet pointer or reference taken from items().
void SnippetListModel::setItems(std::vector<Snippet> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

// A flat list: rows have no children, so a valid parent has 0.
int SnippetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// The delegate bypasses this, so the roles serve the view's tooltips, its type-to-find and screen
// readers. The tooltip keeps the body's line feeds, which the painted row turns into spaces.
QVariant SnippetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(items_.size())) {
        return {};
    }
    const Snippet& snippet = items_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return QString::fromStdString(snippet.name);
    }
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
        return QString::fromStdString(snippet.body);
    }
    return {};
}

SnippetListView::SnippetListView(SnippetListModel& model, std::function<void(const Snippet&)> edit,
                                 std::function<void(const Snippet&)> remove, QWidget* parent)
    : QListView(parent), model_(model), edit_(std::move(edit)), remove_(std::move(remove)) {
    setModel(&model_);
    setItemDelegate(new SnippetRowDelegate(this));
    // Lets the view measure one row and use that size for all, which keeps the layout cheap for
    // long lists.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, move events arrive only while a button is held, and neither the hand
    // cursor nor the underline would follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setAccessibleName(ui::Tr::tr("Snippets"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each setItems() ends in a reset and so refits the height; the call below covers what the
    // model holds already.
    connect(&model_, &QAbstractItemModel::modelReset, this, &SnippetListView::fitRows);
    fitRows();
}

// Three rows give 3 * 46 = 138 px; an empty model gives 0.
void SnippetListView::fitRows() {
    setFixedHeight(model_.rowCount() * rowHeight);
    updateGeometry();
}

QSize SnippetListView::sizeHint() const {
    return {QListView::sizeHint().width(), model_.rowCount() * rowHeight};
}

// Null for a row out of range, including the -1 of an invalid index. The pointer leads into the
// model's vector and holds until the next setItems().
const Snippet* SnippetListView::snippetAt(int row) const {
    if (row < 0 || row >= static_cast<int>(model_.items().size())) {
        return nullptr;
    }
    return &model_.items()[static_cast<std::size_t>(row)];
}

QRect SnippetListView::editRect(int row) const {
    const Snippet* snippet = snippetAt(row);
    return snippet ? rowParts(visualRect(model_.index(row)), snippet->abbreviation).edit : QRect();
}

QRect SnippetListView::trashRect(int row) const {
    const Snippet* snippet = snippetAt(row);
    return snippet ? rowParts(visualRect(model_.index(row)), snippet->abbreviation).trash : QRect();
}

// Acts on release. A hit on a button ends here even when its callback is empty; other releases go
// on to QListView for its usual handling.
void SnippetListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int row = indexAt(point).row();
    // A copy: the action may reload the model the row lives in.
    if (const Snippet* found = snippetAt(row); found != nullptr && event->button() == Qt::LeftButton) {
        const Snippet snippet = *found;
        // The margin makes the 22 px trash a 30 px target. With a gap of 10 and 4 taken from each
        // side, 2 px remain between the two targets, so they do not overlap.
        if (trashRect(row).adjusted(-4, -4, 4, 4).contains(point)) {
            if (remove_) {
                remove_(snippet);
            }
            return;
        }
        if (editRect(row).adjusted(-4, -4, 4, 4).contains(point)) {
            if (edit_) {
                edit_(snippet);
            }
            return;
        }
    }
    QListView::mouseReleaseEvent(event);
}

void SnippetListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int row = indexAt(point).row();
    // The row is checked first because a null rectangle widened by 4 px is no longer empty: it
    // would contain points near the origin.
    const bool onButton = row >= 0 && (trashRect(row).adjusted(-4, -4, 4, 4).contains(point) ||
                                       editRect(row).adjusted(-4, -4, 4, 4).contains(point));
    viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (row >= 0) {
        // The view repaints by itself when the pointer changes rows, but the underline also
        // changes within a row.
        viewport()->update(visualRect(model_.index(row)));
    }
    QListView::mouseMoveEvent(event);
}

// Works on the current row; with none, or with a modifier held, the key goes to QListView.
// Backspace removes like Delete.
void SnippetListView::keyPressEvent(QKeyEvent* event) {
    if (const Snippet* found = snippetAt(currentIndex().row()); found != nullptr && event->modifiers() == Qt::NoModifier) {
        // Copied for the same reason as in mouseReleaseEvent(): removing reloads the model, and a
        // reference into it would dangle.
        const Snippet snippet = *found;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (edit_) {
                edit_(snippet);
            }
            return;
        }
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            if (remove_) {
                remove_(snippet);
            }
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void SnippetListView::wheelEvent(QWheelEvent* event) {
    // The list never scrolls itself: the settings window's scroll area takes the wheel.
    event->ignore();
}

// The model is both a member and a child of the pane. Members are destroyed before the QWidget
// base deletes its children, and the model leaves the child list then, so it is not deleted twice.
SnippetsPane::SnippetsPane(SnippetController& snippets, QWidget* parent)
    : QWidget(parent), snippets_(snippets), model_(this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pane = new SettingsPaneView(this);
    column->addWidget(pane);

    const QString returnKey = QString::fromStdString(KeyCodes::displayText(KeyCodes::returnKey, 0));
    SettingsGroup* group = pane->addGroup(
        ui::Tr::tr("Snippets"),
        ui::Tr::tr(
            "Open Tavra and choose the Snippets chip, or type a snippet\u2019s abbreviation and press %1.")
            .arg(returnKey));
    // The callbacks live in the list, so they hold a guarded pointer that turns null once the pane
    // is destroyed.
    QPointer<SnippetsPane> self(this);
    list_ = new SnippetListView(
        model_,
        [self](const Snippet& snippet) {
            if (self) {
                self->snippets_.open(snippet.id, std::nullopt);
            }
        },
        [self](const Snippet& snippet) {
            if (self) {
                self->removeSnippet(snippet);
            }
        });
    group->add(list_);
    empty_ = new ThemedLabel(ui::Tr::tr(emptyText), 12, Theme::textTertiary);
    group->add(empty_);
    new_ = new PrimaryButton(ui::Tr::tr("New Snippet\u2026"));
    auto* buttonRow = new QWidget;
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(new_);
    buttons->addStretch(1);
    group->add(buttonRow);
    // No id means a new snippet; the list's edit callback passes the id of its row instead.
    connect(new_, &QPushButton::clicked, this, [this] { snippets_.open(std::nullopt, std::nullopt); });
}

// isHidden() reports the label's own flag as reload() set it, even while the pane is off screen;
// isVisible() would be false then.
bool SnippetsPane::showsEmptyText() const {
    return !empty_->isHidden();
}

// The model is filled first because both visibility tests read it; exactly one of list and label
// is then shown. A failed read looks the same as an empty store.
void SnippetsPane::reload() {
    auto read = snippets_.service().snippets();
    model_.setItems(read ? std::move(*read) : std::vector<Snippet>{});
    list_->setVisible(!model_.items().empty());
    empty_->setVisible(model_.items().empty());
}

// The id is used before any reload, so the argument may refer into items(). onChange can be unset
// or belong to another pane, hence the reload() of this one at the end.
void SnippetsPane::removeSnippet(const Snippet& snippet) {
    // A refusal is not reported: the reload shows the snippet still there.
    (void)snippets_.service().remove(snippet.id);
    if (snippets_.onChange) {
        snippets_.onChange();
    }
    reload();
}

// Spontaneous events come from the window system, for instance when a minimised window is
// restored, and need no new read. The hook set at the end stays in the controller after this pane
// is gone, so it holds a guarded pointer and then does nothing.
void SnippetsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    reload();
    // Saves in the editor reload this pane while it exists; a later pane replaces this hook.
    snippets_.onChange = [self = QPointer<SnippetsPane>(this)] {
        if (self) {
            self->reload();
        }
    };
}

// Without a controller the settings show a placeholder. The new pane has no parent yet, so the
// caller has to give it one.
QWidget* makeSnippetsPane(SettingsContext& context) {
    if (context.snippets == nullptr) {
        return SettingsPanes::placeholderPane();
    }
    return new SnippetsPane(*context.snippets);
}

} // namespace orvel
