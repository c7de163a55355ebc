#include "OrvelUI/Stack/StackHUDView.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"
#include "OrvelUI/Stack/StackHUDModel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace orvel {
namespace {

constexpr int contentWidth = StackHUDView::cardWidth - 2 * StackHUDView::padding;
constexpr int contentLeft = StackHUDView::outerMargin + StackHUDView::padding;
constexpr int headerSpacing = 8;
constexpr int symbolSide = 15;
constexpr int badgePaddingX = 7;
constexpr int badgePaddingY = 2;
constexpr int rowPaddingX = 8;
constexpr int rowPaddingY = 5;
constexpr int rowRadius = 7;
constexpr int rowLabelWidth = 30;
constexpr int moreIndent = 8;
constexpr int progressHeight = 4;

// The card's colours: light and dark pairs of the palette.
constexpr const ThemeColor& cardFill = Theme::surface;
constexpr const ThemeColor& cardBorder = Theme::hairline;
constexpr const ThemeColor& badgeFill = Theme::accentSoft;
constexpr const ThemeColor& closeFill = Theme::surfaceMuted;

QFont titleFont() { return Fonts::system(13, QFont::DemiBold); }
QFont badgeFont() { return Fonts::system(11.5, QFont::DemiBold); }
QFont bodyFont() { return Fonts::system(12); }
QFont rowTitleFont(bool next) { return Fonts::system(12.5, next ? QFont::Medium : QFont::Normal); }
QFont rowLabelFont() {
    QFont font = Fonts::system(9.5, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}
QFont smallFont() { return Fonts::system(11); }

QString keys(std::uint32_t keyCode, std::uint32_t modifiers) {
    return QString::fromStdString(KeyCodes::displayText(keyCode, modifiers));
}
QString pasteKeys() { return keys(KeyCodes::ansiV, KeyCodes::commandMask); }
QString endKeys() { return keys(KeyCodes::ansiC, KeyCodes::controlMask | KeyCodes::commandMask); }

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

} // namespace

StackHUDView::StackHUDView(StackHUDModel& model, std::function<void()> close, QWidget* parent)
    : QWidget(parent), model_(model), close_(std::move(close)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    connect(&model_, &StackHUDModel::changed, this, &StackHUDView::refresh);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

QString StackHUDView::explanation() {
    return QStringLiteral("Copy things one after another. Each %1 pastes them back in order.").arg(pasteKeys());
}

QString StackHUDView::footerText(bool finished) {
    return finished ? QStringLiteral("Your clipboard is back to how it was.")
                    : QStringLiteral("%1 pastes the next \u00B7 %2 ends").arg(pasteKeys(), endKeys());
}

QString StackHUDView::closeToolTip() { return QStringLiteral("End Paste Stack (%1)").arg(endKeys()); }

void StackHUDView::refresh() {
    setAccessibleName(QStringLiteral("Paste Stack, ") + QString::fromStdString(model_.state().statusText()));
    updateGeometry();
    update();
}

StackHUDView::Layout StackHUDView::layout() const {
    const StackHUDState& state = model_.state();
    Layout l;
    int y = outerMargin + padding;
    l.header = QRect(contentLeft, y, contentWidth, closeSide);
    y = l.header.bottom() + 1 + sectionSpacing;
    if (state.isCollecting()) {
        const QRect text = QFontMetrics(bodyFont()).boundingRect(QRect(0, 0, contentWidth, 10'000),
                                                                 Qt::TextWordWrap, explanation());
        l.explanation = QRect(contentLeft, y, contentWidth, text.height());
        y += text.height() + sectionSpacing;
    } else if (!state.isFinished()) {
        const int rowHeight = lineHeight(rowTitleFont(true)) + 2 * rowPaddingY;
        const std::size_t shown = std::min<std::size_t>(state.upcoming.size(), shownRows);
        for (std::size_t i = 0; i < shown; ++i) {
            l.rows.emplace_back(contentLeft, y, contentWidth, rowHeight);
            y += rowHeight + rowSpacing;
        }
        if (state.upcoming.size() > shownRows) {
            l.more = QRect(contentLeft + moreIndent, y, contentWidth - moreIndent, lineHeight(smallFont()));
            y += l.more.height() + rowSpacing;
        }
        l.progress = QRect(contentLeft, y, contentWidth, progressHeight);
        y += progressHeight + sectionSpacing;
    }
    l.footer = QRect(contentLeft, y, contentWidth, lineHeight(smallFont()));
    l.height = l.footer.bottom() + 1 + padding + outerMargin;
    return l;
}

QSize StackHUDView::sizeHint() const { return {cardWidth + 2 * outerMargin, layout().height}; }

QRect StackHUDView::closeButtonRect() const {
    const QRect header = layout().header;
    return {header.right() + 1 - closeSide, header.top(), closeSide, closeSide};
}

void StackHUDView::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = Appearance::current().colorScheme();
    const auto colour = [scheme](const ThemeColor& c) { return c.resolve(scheme); };
    const StackHUDState& state = model_.state();
    const Layout l = layout();
    const bool finished = state.isFinished();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The card, edged inside with a fine line.
    const QRectF card(outerMargin, outerMargin, cardWidth, l.height - 2 * outerMargin);
    painter.fillPath(WindowChrome::roundedRect(card, cornerRadius), colour(cardFill));
    painter.setPen(QPen(colour(cardBorder), 0.5));
    painter.drawPath(WindowChrome::roundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25));

    // Header: symbol, name, badge, close button.
    const QRect header = l.header;
    const qreal ratio = devicePixelRatioF();
    const QPixmap symbol = Symbols::pixmap(finished ? "checkmark.circle.fill" : "square.stack.3d.up.fill",
                                           QSize(symbolSide, symbolSide),
                                           colour(finished ? Theme::success : Theme::accent), ratio);
    const int middle = header.center().y();
    painter.drawPixmap(QPoint(header.left(), middle - symbolSide / 2), symbol);
    painter.setFont(titleFont());
    painter.setPen(colour(Theme::textPrimary));
    const int titleLeft = header.left() + symbolSide + headerSpacing;
    painter.drawText(QRect(titleLeft, header.top(), contentWidth, header.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Paste Stack"));

    const QRect close = closeButtonRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(closeHovered_ ? colour(Theme::surfacePressed) : colour(closeFill));
    painter.drawEllipse(close);
    const QPixmap cross = Symbols::pixmap("xmark", QSize(9, 9), colour(Theme::textTertiary), ratio);
    painter.drawPixmap(close.center() - QPoint(4, 4), cross);

    const QString status = QString::fromStdString(state.statusText());
    const QFontMetrics badgeMetrics(badgeFont());
    const int badgeWidth = badgeMetrics.horizontalAdvance(status) + 2 * badgePaddingX;
    const int badgeHeight = badgeMetrics.height() + 2 * badgePaddingY;
    const QRect badge(close.left() - headerSpacing - badgeWidth, middle - badgeHeight / 2, badgeWidth, badgeHeight);
    painter.setBrush(colour(badgeFill));
    painter.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
    painter.setFont(badgeFont());
    painter.setPen(colour(Theme::accent));
    painter.drawText(badge, Qt::AlignCenter, status);

    // Middle.
    if (!l.explanation.isEmpty()) {
        painter.setFont(bodyFont());
        painter.setPen(colour(Theme::textSecondary));
        painter.drawText(l.explanation, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, explanation());
    }
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        const QRect row = l.rows[i];
        const bool next = i == 0;
        if (next) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour(badgeFill));
            painter.drawRoundedRect(row, rowRadius, rowRadius);
        }
        const QRect inner = row.adjusted(rowPaddingX, rowPaddingY, -rowPaddingX, -rowPaddingY);
        painter.setFont(rowLabelFont());
        painter.setPen(colour(next ? Theme::accent : Theme::textTertiary));
        painter.drawText(QRect(inner.left(), inner.top(), rowLabelWidth, inner.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, next ? QStringLiteral("NEXT") : QString::number(i + 1));
        const QFont font = rowTitleFont(next);
        painter.setFont(font);
        painter.setPen(colour(next ? Theme::textPrimary : Theme::textTertiary));
        const int left = inner.left() + rowLabelWidth + headerSpacing;
        const QRect title(left, inner.top(), inner.right() + 1 - left, inner.height());
        const QString text = QString::fromStdString(state.upcoming[i]).simplified();
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, title.width()));
    }
    if (!l.more.isEmpty()) {
        painter.setFont(smallFont());
        painter.setPen(colour(Theme::textTertiary));
        painter.drawText(l.more, Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("+ %1 more").arg(state.upcoming.size() - shownRows));
    }
    if (!l.progress.isEmpty()) {
        const double fraction =
            std::clamp(static_cast<double>(state.pasted) / static_cast<double>(std::max<std::int64_t>(state.total, 1)),
                       0.0, 1.0);
        const double radius = progressHeight / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(badgeFill));
        painter.drawRoundedRect(l.progress, radius, radius);
        if (fraction > 0) {
            QRectF filled(l.progress);
            filled.setWidth(std::max(filled.width() * fraction, static_cast<double>(progressHeight)));
            painter.setBrush(colour(Theme::accent));
            painter.drawRoundedRect(filled, radius, radius);
        }
    }

    // Footer.
    painter.setFont(smallFont());
    painter.setPen(colour(Theme::textTertiary));
    painter.drawText(l.footer, Qt::AlignLeft | Qt::AlignVCenter, footerText(finished));
}

void StackHUDView::mouseMoveEvent(QMouseEvent* event) {
    const bool over = closeButtonRect().contains(event->position().toPoint());
    if (over != closeHovered_) {
        closeHovered_ = over;
        update();
    }
    if (over) {
        QToolTip::showText(event->globalPosition().toPoint(), closeToolTip(), this);
    }
}

void StackHUDView::leaveEvent(QEvent*) {
    closeHovered_ = false;
    update();
}

void StackHUDView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && closeButtonRect().contains(event->position().toPoint()) && close_) {
        // The close ends the stack, which hides this window: after the event.
        QMetaObject::invokeMethod(this, [close = close_] { close(); }, Qt::QueuedConnection);
    }
}

} // namespace orvel
