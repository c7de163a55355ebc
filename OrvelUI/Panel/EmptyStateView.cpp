/*
 * Supplies ready-made texts for a panel with nothing to show and paints one of them as a centred
 * block of symbol, title and wrapped message. The factory functions build a Content, and
 * setContent stores it and asks for a new size and a repaint. Size hint and painting use the same
 * fonts and text flags, so their measurements agree. Colours are looked up while painting, from
 * the fixed scheme if one is set, otherwise from the current appearance.
 */
#include "OrvelUI/Panel/EmptyStateView.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QPainter>

#include <algorithm>

namespace orvel {
namespace {

using ui::Tr;

QFont titleFont() {
    return Fonts::system(17, QFont::DemiBold);
}

QFont messageFont() {
    return Fonts::system(12.5);
}

// Measuring and drawing must share these flags; with different wrapping the message could outgrow
// the rectangle worked out for it.
constexpr int messageFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

// Falls back to the bare character, without Ctrl, when no key code is found for it.
QString ctrlKey(char key) {
    const auto code = KeyCodes::keyCodeForCharacter(std::string(1, key));
    return QString::fromStdString(code ? KeyCodes::displayText(*code, KeyCodes::ctrlMask) : std::string(1, key));
}

} // namespace

EmptyStateView::Content EmptyStateView::noHistory(const QString& panelKeys) {
    return {QStringLiteral("tree"), Tr::tr("Nothing here yet"),
            Tr::tr("Copy something and it\u2019ll show up here. Press %1 anytime to bring it back.")
                .arg(panelKeys)};
}

EmptyStateView::Content EmptyStateView::noMatches(const QString& query) {
    return {QStringLiteral("magnifyingglass"), Tr::tr("No matches"),
            Tr::tr("No items match \u201C%1\u201D.").arg(query)};
}

EmptyStateView::Content EmptyStateView::emptyScope() {
    return {QStringLiteral("magnifyingglass"), Tr::tr("No matches"), Tr::tr("Nothing here yet.")};
}

// Both shortcuts go into one arg call, which fills %1 and %2 in a single pass, so text inserted
// for %1 is not itself searched for %2.
EmptyStateView::Content EmptyStateView::noSnippets() {
    return {QStringLiteral("text.badge.plus"), Tr::tr("No snippets yet"),
            Tr::tr("Save text you type often. Press %1 on any item, or %2 here. Use {date}, {clipboard} and "
                   "{cursor} to fill things in.")
                .arg(ctrlKey('s'), ctrlKey('n'))};
}

EmptyStateView::EmptyStateView(Content content, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContent(std::move(content));
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

// Equal content returns early and costs no layout or repaint. The size hint depends on the
// message, hence updateGeometry as well as update.
void EmptyStateView::setContent(Content content) {
    if (content == content_) {
        return;
    }
    content_ = std::move(content);
    setAccessibleName(content_.title);
    setAccessibleDescription(content_.message);
    updateGeometry();
    update();
}

void EmptyStateView::setColorScheme(std::optional<ColorScheme> scheme) {
    scheme_ = scheme;
    update();
}

// Centres the stack as one block. Bounds of 620 x 400 at the origin leave 588 x 368 inside with
// the centre at x = 310, so the symbol starts at 293 and the 320-wide message at 150. If the stack
// is taller than the inner area, the overflow is split between top and bottom.
EmptyStateView::Layout EmptyStateView::layout(const QRect& bounds) const {
    const QRect inner = bounds.adjusted(padding, padding, -padding, -padding);
    const int width = std::max(0, std::min(messageWidth, inner.width()));
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics messageMetrics(messageFont());
    const int titleHeight = titleMetrics.height();
    const int messageHeight =
        content_.message.isEmpty() ? 0 : messageMetrics.boundingRect(QRect(0, 0, width, 100000), messageFlags, content_.message).height();
    // Two spare pixels keep a title that just fits from being elided; a longer one is capped here
    // and gets its ellipsis in paintEvent.
    const int titleWidth = std::min(inner.width(), titleMetrics.horizontalAdvance(content_.title) + 2);
    const int total = symbolSide + spacing + titleHeight + spacing + messageHeight;
    const int top = inner.top() + (inner.height() - total) / 2;
    const int centre = inner.left() + inner.width() / 2;
    Layout placed;
    placed.symbol = QRect(centre - symbolSide / 2, top, symbolSide, symbolSide);
    // QRect::bottom() is the last row inside the rectangle, so + 1 steps past it before the gap.
    placed.title = QRect(centre - titleWidth / 2, placed.symbol.bottom() + 1 + spacing, titleWidth, titleHeight);
    placed.message = QRect(centre - width / 2, placed.title.bottom() + 1 + spacing, width, messageHeight);
    return placed;
}

QSize EmptyStateView::sizeHint() const {
    const QFontMetrics messageMetrics(messageFont());
    const int messageHeight = messageMetrics.boundingRect(QRect(0, 0, messageWidth, 100000), messageFlags, content_.message).height();
    return {messageWidth + 2 * padding,
            symbolSide + spacing + QFontMetrics(titleFont()).height() + spacing + messageHeight + 2 * padding};
}

// Lets a layout squeeze the view below sizeHint.
QSize EmptyStateView::minimumSizeHint() const {
    return {0, 0};
}

void EmptyStateView::paintEvent(QPaintEvent*) {
    const ColorScheme colours = scheme_ ? *scheme_ : Appearance::current().colorScheme();
    const Layout placed = layout(rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPixmap symbol = Symbols::pixmap(content_.symbol.toStdString(), placed.symbol.size(),
                                           Theme::accent.resolve(colours), devicePixelRatioF());
    if (!symbol.isNull()) {
        painter.drawPixmap(placed.symbol, symbol);
    }
    painter.setFont(titleFont());
    painter.setPen(Theme::textPrimary.resolve(colours));
    painter.drawText(placed.title, Qt::AlignCenter,
                     QFontMetrics(titleFont()).elidedText(content_.title, Qt::ElideRight, placed.title.width()));
    painter.setFont(messageFont());
    painter.setPen(Theme::textSecondary.resolve(colours));
    painter.drawText(placed.message, messageFlags, content_.message);
}

} // namespace orvel
