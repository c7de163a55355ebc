/*
 * Shows the model's visible snippets and turns mouse presses into a selection or a paste. reload()
 * puts the visible rows into rows_, which the item model, the delegate and the event filter then
 * read by row number. The selection stays in the panel model: a click writes it there, its change
 * signal repaints the viewport, and the delegate compares ids while painting. The item model has
 * to be told of new rows after rows_ is replaced, because it builds its keys from that vector.
 */
#include "OrvelUI/Panel/SnippetList.h"

#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/EmptyStateView.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/KeyedListModel.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAbstractListModel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace orvel {
namespace {

using ui::Tr;

// In a row 44 high the tile of 36 leaves (44 - 36) / 2 = 4 above and below. The text starts 8 + 36
// + 10 = 54 from the row's left edge.
constexpr int padding = 8;
constexpr int rowInset = 8;
constexpr int tileSide = 36;
constexpr int gap = 10;

QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

// Supplies the names of the rows as display and accessible text, while the delegate draws from the
// owner's vector directly. It holds a reference and no copy, so a change to the vector must be
// followed by reload().
class SnippetList::Rows final : public KeyedListModel {
public:
    Rows(const std::vector<SnippetRow>& rows, QObject* parent) : KeyedListModel(parent), rows_(rows) {}
    QVariant data(const QModelIndex& index, int role) const override {
        const auto row = index.isValid() ? dataRow(index.row()) : std::nullopt;
        if (!row || (role != Qt::AccessibleTextRole && role != Qt::DisplayRole)) {
            return {};
        }
        return toQString(rows_[*row].name);
    }
    void reload() {
        std::vector<std::int64_t> keys;
        keys.reserve(rows_.size());
        for (const SnippetRow& row : rows_) {
            // The key comes from the id and not from the position, so a snippet keeps its key when
            // it moves within the list.
            keys.push_back(static_cast<std::int64_t>(std::hash<Uuid>()(row.id)));
        }
        publish(std::move(keys));
    }

private:
    const std::vector<SnippetRow>& rows_;
};

class SnippetList::Delegate final : public QStyledItemDelegate {
public:
    Delegate(const SnippetList& owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

    // While this is empty, paint() looks up the current appearance anew, so a change of appearance
    // needs no more than a repaint.
    std::optional<ColorScheme> scheme;

    // The height is the same for any row, which setUniformItemSizes() relies on. The width falls
    // back to 400 while the option carries none.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width() > 0 ? option.rect.width() : 400, rowHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& rows = owner_.rows();
        // Checked against the owner's vector, since that is what gets indexed below.
        if (!index.isValid() || std::size_t(index.row()) >= rows.size()) {
            return;
        }
        const SnippetRow& row = rows[std::size_t(index.row())];
        const ColorScheme colours = scheme ? *scheme : Appearance::current().colorScheme();
        const QRect rect = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        if (owner_.model_.selectedSnippetID() == row.id) {
            painter->fillPath(rounded(QRectF(rect), 10), Theme::accentSoft.resolve(colours));
        }
        // The tile.
        const QRectF tile(rect.left() + rowInset, rect.top() + (rect.height() - tileSide) / 2.0, tileSide, tileSide);
        painter->fillPath(rounded(tile, 9), Theme::accentSoft.resolve(colours));
        constexpr int symbolSide = 14;
        // Requested for the device's pixel ratio to stay sharp on dense screens. The whole pixmap
        // is then the source and a square of 14 the target, so its size in pixels does not change
        // its size on screen.
        const QPixmap quote = Symbols::pixmap("text.quote", QSize(symbolSide, symbolSide), Theme::accent.resolve(colours),
                                              painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRectF(tile.center().x() - symbolSide / 2.0, tile.center().y() - symbolSide / 2.0,
                                   symbolSide, symbolSide),
                            quote, QRectF(quote.rect()));

        // The abbreviation at the trailing end, then the two lines in the room left.
        int right = rect.right() + 1 - rowInset;
        if (row.abbreviation) {
            const QFont mono = Fonts::monospaced(11, QFont::Medium);
            const QString text = toQString(*row.abbreviation);
            const int width = QFontMetrics(mono).horizontalAdvance(text);
            painter->setFont(mono);
            painter->setPen(Theme::textTertiary.resolve(colours));
            painter->drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                              text);
            // In a row 400 wide at x = 0, right starts at 399 + 1 - 8 = 392. An abbreviation 40
            // wide moves it to 392 - 40 - 10 = 342, which leaves 342 - 54 = 288 for the two lines.
            right -= width + gap;
        }
        const int left = int(tile.right()) + gap;
        // A long abbreviation in a narrow row can push right past left; the lines then get no
        // width instead of a negative one.
        const int width = std::max(0, right - left);
        const QFont nameFont = Fonts::system(13.5, QFont::Medium);
        const QFont bodyFont = Fonts::system(11.5);
        const QFontMetricsF nameMetrics(nameFont);
        const QFontMetricsF bodyMetrics(bodyFont);
        // Both lines are centred as one block with 2 between them: heights of 16 and 14 make 32,
        // so in a row of 44 the block starts 6 below the top.
        const double stack = nameMetrics.height() + 2 + bodyMetrics.height();
        const double top = rect.top() + (rect.height() - stack) / 2;
        painter->setFont(nameFont);
        painter->setPen(Theme::textPrimary.resolve(colours));
        painter->drawText(QRectF(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(toQString(row.name), Qt::ElideRight, width));
        painter->setFont(bodyFont);
        painter->setPen(Theme::textSecondary.resolve(colours));
        painter->drawText(QRectF(left, top + nameMetrics.height() + 2, width, bodyMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          bodyMetrics.elidedText(bodyLine(row), Qt::ElideRight, width));
        painter->restore();
    }

private:
    const SnippetList& owner_;
};

// Blanks are not merged, so an empty line between two words shows as two blanks.
QString SnippetList::bodyLine(const SnippetRow& row) {
    QString text = toQString(row.body);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// The list and the empty state are two pages of one stacked layout. The first reload() comes last
// because it uses the item model, both pages and the layout.
SnippetList::SnippetList(PanelViewModel& model, Paste paste, QWidget* parent)
    : QWidget(parent), model_(model), paste_(std::move(paste)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    rowModel_ = new Rows(rows_, this);
    delegate_ = new Delegate(*this, this);
    auto* listBox = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(padding, padding, padding, padding);
    list_ = new QListView(listBox);
    list_->setObjectName(QStringLiteral("snippets"));
    list_->setAccessibleName(Tr::tr("Snippets"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(rowModel_);
    list_->setItemDelegate(delegate_);
    list_->setUniformItemSizes(true);
    // The view keeps no selection of its own and takes no focus, so the panel model's selection is
    // the single one shown.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAutoScroll(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A scroll area receives its mouse events on the viewport, so the filter has to sit there and
    // not on the list.
    list_->viewport()->installEventFilter(this);
    listLayout->addWidget(list_);
    stack->addWidget(listBox);

    empty_ = new EmptyStateView(EmptyStateView::noSnippets(), this);
    stack->addWidget(empty_);

    // Selection and appearance are read at paint time, so a repaint is enough for them. A new
    // query or new snippets can change which rows exist and need reload().
    const auto repaint = [this] { list_->viewport()->update(); };
    connect(&model_, &PanelViewModel::snippetRowsChanged, this, &SnippetList::reload);
    connect(&model_, &PanelViewModel::queryChanged, this, &SnippetList::reload);
    connect(&model_, &PanelViewModel::selectedSnippetIDChanged, this, repaint);
    connect(&Appearance::current(), &Appearance::changed, this, repaint);
    reload();
}

SnippetList::~SnippetList() = default;

void SnippetList::setColorScheme(std::optional<ColorScheme> scheme) {
    delegate_->scheme = scheme;
    empty_->setColorScheme(scheme);
    list_->viewport()->update();
}

void SnippetList::reload() {
    std::vector<SnippetRow> visible = model_.visibleSnippets();
    if (visible != rows_) {
        rows_ = std::move(visible);
        rowModel_->reload();
    }
    auto* stack = static_cast<QStackedLayout*>(layout());
    // Runs even if the rows are unchanged: at construction, no snippets equal the still empty
    // rows_, yet the empty page must be chosen. The list's page is its parent box, not the list
    // itself.
    stack->setCurrentWidget(rows_.empty() ? static_cast<QWidget*>(empty_) : list_->parentWidget());
}

// Returning true keeps the press from the view; false lets the view handle it, as for other
// buttons or a click below the last row. A double click follows an ordinary press, so its row is
// usually selected already.
bool SnippetList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport() ||
        (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex index = list_->indexAt(mouse->position().toPoint());
    if (mouse->button() != Qt::LeftButton || !index.isValid() || std::size_t(index.row()) >= rows_.size()) {
        return false;
    }
    // A copy, because changing the selection notifies listeners, and a reload() among them would
    // leave a reference into rows_ dangling.
    const SnippetRow row = rows_[std::size_t(index.row())];
    model_.setSelectedSnippetID(row.id);
    // The queued call carries its own copies of the function and the row. With the list as its
    // context, it is dropped if the list is destroyed first.
    if (event->type() == QEvent::MouseButtonDblClick && paste_) {
        // The paste closes the panel and may replace this list.
        QMetaObject::invokeMethod(this, [paste = paste_, row] { paste(row); }, Qt::QueuedConnection);
    }
    return true;
}

} // namespace orvel
