/*
 * Shows the palette of actions as a floating card: a search field above the filtered list, with a
 * label when nothing matches. The view model holds the query and the selection; typing and
 * clicking change them through updatePalette, and the paletteChanged signal leads to refresh,
 * which copies the filtered entries into rows_. Rows and Delegate refer back to the view and read
 * rows_ directly, so rows_ must be replaced before the list model is reloaded.
 */
#include "OrvelUI/Panel/PaletteView.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/PanelScrollBar.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/KeyText.h"
#include "OrvelUI/Shared/KeyedListModel.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

// The palette field leads with the search glyph: it filters the list as the user types.
constexpr const char* searchSymbol = "magnifyingglass";
// Room around the card for its shadows.
constexpr int shadowMargin = 32;
constexpr double cardRadius = 14;
constexpr double rowRadius = 8;
constexpr int rowPaddingX = 10;
constexpr int iconFrame = 20;
constexpr int rowSpacing = 10;
constexpr int cloudSide = 12;

QString cloudTip() {
    return Tr::tr("Sends this item off this computer");
}

QFont titleFont() { return Fonts::system(13, QFont::Medium); }
QFont subtitleFont() { return Fonts::system(11); }
QFont shortcutFont() { return KeyText::font(11); }

// Where the cloud mark of a row sits; empty when the entry stays on this computer.
QRect cloudRect(const PaletteItem& item, const QRect& row) {
    // Both paint and helpEvent take the mark's place from here, so the tooltip area matches what
    // is drawn.
    if (!item.leavesDevice) {
        return {};
    }
    int right = row.right() - rowPaddingX;
    if (item.shortcut) {
        // In a row spanning x = 0 to 299 the content ends at 289. A shortcut 24.3 wide takes 25 +
        // 10, so the mark covers 243 to 254; without a shortcut it covers 278 to 289.
        right -= int(std::ceil(KeyText::width(toQString(*item.shortcut), shortcutFont()))) + rowSpacing;
    }
    return {right - cloudSide + 1, row.center().y() - cloudSide / 2, cloudSide, cloudSide};
}

} // namespace

// The filtered entries, one list row each.
class PaletteView::Rows final : public KeyedListModel {
public:
    explicit Rows(const PaletteView& view) : KeyedListModel(nullptr), view_(view) {}
    QVariant data(const QModelIndex& index, int role) const override {
        const auto row = index.isValid() ? dataRow(index.row()) : std::nullopt;
        if (!row || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
            return {};
        }
        return toQString(view_.rows_[*row].title);
    }
    // Keys are hashed from the id alone, so an entry keeps its key when its title, shortcut or
    // position changes.
    void reload() {
        std::vector<std::int64_t> keys;
        keys.reserve(view_.rows_.size());
        for (const PaletteItem& item : view_.rows_) {
            keys.push_back(static_cast<std::int64_t>(std::hash<std::string>()(item.id)));
        }
        publish(std::move(keys));
    }

private:
    const PaletteView& view_;
};

// Paints a row's right side first, shortcut and then cloud mark, and gives the text the width that
// is left. It also answers the tooltip of the cloud mark.
class PaletteView::Delegate final : public QStyledItemDelegate {
public:
    Delegate(const PaletteView& view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height is the same with or without a subtitle; setUniformItemSizes and the view's
        // own sizeHint rely on that.
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto at = static_cast<std::size_t>(index.row());
        // While refresh swaps rows_, the list model can still hold the older count, so a row past
        // the end is skipped. An invalid index has row -1, which becomes a huge unsigned number
        // and fails the same test.
        if (at >= view_.rows_.size()) {
            return;
        }
        const PaletteItem& item = view_.rows_[at];
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (index.row() == view_.selection_) {
            QPainterPath fill;
            fill.addRoundedRect(QRectF(row), rowRadius, rowRadius);
            painter->fillPath(fill, Theme::accentSoft.current());
        }
        const QColor tint = (item.isDestructive ? Theme::danger : Theme::accent).current();
        const QRect icon(row.left() + rowPaddingX, row.top(), iconFrame, row.height());
        const QSize glyph(14, 14);
        // The icon box spans left + 10 to left + 29 and its integer centre is left + 19. So 19 - 7
        // + 1 = 13 places the 14-wide glyph with 3 pixels free on each side.
        painter->drawPixmap(QRect(QPoint(icon.center().x() - glyph.width() / 2 + 1, icon.center().y() - glyph.height() / 2 + 1),
                                  glyph),
                            Symbols::pixmap(item.symbol, glyph, tint, painter->device()->devicePixelRatioF()));

        int right = row.right() - rowPaddingX;
        if (item.shortcut) {
            const QString keys = toQString(*item.shortcut);
            painter->setPen(Theme::textTertiary.current());
            const int w = int(std::ceil(KeyText::width(keys, shortcutFont())));
            KeyText::draw(*painter, QRectF(right - w + 1, row.top(), w, row.height()), Qt::AlignRight, keys,
                          shortcutFont());
            right -= w + rowSpacing;
        }
        if (const QRect cloud = cloudRect(item, row); !cloud.isEmpty()) {
            painter->drawPixmap(cloud, Symbols::pixmap("icloud", cloud.size(), Theme::warning.current(),
                                                       painter->device()->devicePixelRatioF()));
            right = cloud.left() - rowSpacing;
        }

        const int textLeft = icon.right() + 1 + rowSpacing;
        // On a narrow row `right` can fall left of textLeft; the width then stops at 0 instead of
        // turning negative.
        const QRect text(textLeft, row.top(), std::max(0, right - textLeft), row.height());
        const QFontMetrics titleMetrics(titleFont());
        painter->setPen((item.isDestructive ? Theme::danger : Theme::textPrimary).current());
        painter->setFont(titleFont());
        if (!item.subtitle) {
            painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                              titleMetrics.elidedText(toQString(item.title), Qt::ElideRight, text.width()));
        } else {
            const QFontMetrics subMetrics(subtitleFont());
            const int block = titleMetrics.height() + 1 + subMetrics.height();
            // Centres both lines as one block: heights of 16 and 13 make 16 + 1 + 13 = 30, so a
            // 40-pixel row would leave 5 above.
            const int top = row.top() + (row.height() - block) / 2;
            painter->drawText(QRect(text.left(), top, text.width(), titleMetrics.height()), Qt::AlignLeft,
                              titleMetrics.elidedText(toQString(item.title), Qt::ElideRight, text.width()));
            painter->setFont(subtitleFont());
            painter->setPen(Theme::textSecondary.current());
            painter->drawText(QRect(text.left(), top + titleMetrics.height() + 1, text.width(), subMetrics.height()),
                              Qt::AlignLeft, subMetrics.elidedText(toQString(*item.subtitle), Qt::ElideRight, text.width()));
        }
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const auto at = static_cast<std::size_t>(index.row());
        // The event position and option.rect are both in viewport coordinates. A row without the
        // mark has an empty rectangle, which contains no point, so the event goes on to the base
        // class.
        if (event->type() == QEvent::ToolTip && at < view_.rows_.size() &&
            cloudRect(view_.rows_[at], option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), cloudTip(), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    const PaletteView& view_;
};

PaletteView::PaletteView(PanelViewModel& model, std::function<void(QLineEdit*)> fieldCreated, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    column->setSpacing(0);

    auto* headerBox = new QWidget(this);
    headerBox->setFixedHeight(headerHeight);
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(8);
    icon_ = new QLabel(headerBox);
    field_ = new SearchField(
        {[this] { return model_.palette() ? toQString(model_.palette()->query) : QString(); },
         [this](const QString& text) {
             // Every edit puts the highlight back on the first match.
             model_.updatePalette([&](PaletteState& palette) {
                 palette.query = text.toStdString();
                 palette.selection = 0;
             });
         }},
        QString(), 14, headerBox);
    field_->setAccessibleName(Tr::tr("Search actions"));
    header->addWidget(icon_);
    header->addWidget(field_, 1);
    column->addWidget(headerBox);
    column->addSpacing(1); // the hairline, painted

    rowsModel_ = new Rows(*this);
    rowsModel_->setParent(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("paletteRows"));
    list_->setAccessibleName(Tr::tr("Actions"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(rowsModel_);
    list_->setItemDelegate(new Delegate(*this, list_));
    // The list neither selects nor takes focus: the highlight is painted from selection_, and a
    // click leaves the keyboard where it was.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setSpacing(0);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; padding: 6px; }"));
    PanelScrollBar::apply(*list_);
    column->addWidget(list_, 1);

    // A child of the list but in no layout, so refresh and resizeEvent set its geometry by hand.
    empty_ = new QLabel(Tr::tr("No matching actions"), list_);
    empty_->setFont(Fonts::system(12.5));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(20, 20, 20, 20);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_->hide();

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { activate(index.row()); });
    connect(&model_, &PanelViewModel::paletteChanged, this, &PaletteView::refresh);
    connect(&Appearance::current(), &Appearance::changed, this, &PaletteView::applyColours);
    // Both calls use the icon, the field and the label, so they must follow the creation of all
    // three.
    applyColours();
    refresh();
    if (fieldCreated) {
        fieldCreated(field_);
    }
}

PaletteView::~PaletteView() = default;

// Compares ids before the old rows are overwritten. If they agree in order, the list model is left
// alone, yet rows_ still takes the new entries, so changed titles and commands come through with
// the repaint. Without a palette the rows are empty and the selection is -1, which matches no row.
void PaletteView::refresh() {
    const std::optional<PaletteState>& palette = model_.palette();
    std::vector<PaletteItem> rows = palette ? palette->filteredItems() : std::vector<PaletteItem>{};
    const std::int64_t selection = palette ? palette->selection : -1;
    const auto ids = [](const std::vector<PaletteItem>& items) {
        std::vector<std::string> out;
        out.reserve(items.size());
        for (const PaletteItem& item : items) {
            out.push_back(item.id);
        }
        return out;
    };
    const bool sameRows = ids(rows) == ids(rows_);
    rows_ = std::move(rows);
    if (!sameRows) {
        rowsModel_->reload();
        updateGeometry();
    }
    const bool moved = selection != selection_;
    selection_ = selection;
    field_->refresh(palette ? toQString(palette->title) : QString(), 14);
    empty_->setVisible(rows_.empty());
    empty_->setGeometry(list_->rect());
    list_->viewport()->update();
    // Scrolls only when the highlight or the rows changed; otherwise an unrelated refresh would
    // pull the list back from where the user scrolled it. A selection outside the rows scrolls
    // nowhere.
    if ((moved || !sameRows) && selection_ >= 0 && selection_ < static_cast<std::int64_t>(rows_.size())) {
        list_->scrollTo(rowsModel_->index(static_cast<int>(selection_)), QAbstractItemView::EnsureVisible);
    }
}

// Also true when no palette is open, since refresh then leaves rows_ empty.
bool PaletteView::showsNoMatches() const { return rows_.empty(); }

// In the coordinates of the list's viewport, not of this widget.
QRect PaletteView::rowRect(int row) const { return list_->visualRect(rowsModel_->index(row)); }

void PaletteView::activate(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return;
    }
    model_.updatePalette([row](PaletteState& palette) { palette.selection = row; });
    // The command may close the palette and with it this view.
    if (const std::function<void()> run = rows_[static_cast<std::size_t>(row)].run) {
        // Queued, so the click is fully handled before the command runs. The call holds its own
        // copy of the command and is dropped if this view is destroyed before its turn.
        QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
    }
}

QSize PaletteView::sizeHint() const {
    // No rows still counts as one, which leaves room for the label. The width comes to 372 + 64 =
    // 436, and the height follows the row count up to listMaxHeight, so refresh calls
    // updateGeometry when the rows change.
    const int rows = std::max<int>(1, static_cast<int>(rows_.size()));
    const int list = std::min(listMaxHeight, rows * rowHeight + 2 * listPadding);
    return {372 + 2 * shadowMargin, headerHeight + 1 + list + 2 * shadowMargin};
}

void PaletteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    const QPainterPath shape = WindowChrome::roundedRect(card, cardRadius);
    // Shadows come first, so that the fill covers the part under the card. The opacities truncate
    // to alpha 56 and 20.
    WindowChrome::paintShadow(painter, shape, QColor(0, 0, 0, int(255 * 0.22)), 20, 10);
    WindowChrome::paintShadow(painter, shape, QColor(0, 0, 0, int(255 * 0.08)), 3, 1);
    painter.fillPath(shape, Theme::surface.current());
    // Falls in the one-pixel gap the constructor leaves between header and list.
    painter.fillRect(QRectF(card.left(), card.top() + headerHeight, card.width(), 0.5), Theme::hairline.current());
    painter.setPen(QPen(Theme::hairline.current(), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(WindowChrome::roundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cardRadius - 0.25));
}

void PaletteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    empty_->setGeometry(list_->rect());
}

// The icon pixmap, the field's palette and the label's style sheet hold fixed colours and must be
// made anew when the appearance changes. The card looks its colours up while painting and needs
// only the update.
void PaletteView::applyColours() {
    icon_->setPixmap(Symbols::pixmap(searchSymbol, QSize(14, 14), Theme::accent.current(), devicePixelRatioF()));
    QPalette colours = field_->palette();
    colours.setColor(QPalette::Text, Theme::textPrimary.current());
    colours.setColor(QPalette::PlaceholderText, Theme::textTertiary.current());
    field_->setPalette(colours);
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::textSecondary.current().name()));
    update();
}

} // namespace orvel
