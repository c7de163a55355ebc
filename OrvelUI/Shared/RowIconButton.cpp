/*
 * Paints a fixed-size round button by hand and runs a callback when it is clicked. Enter and leave
 * events set a hover flag and ask for a repaint; paintEvent() then picks the fill and symbol
 * colours from that flag and the prominent flag. Colours are resolved at each paint, so a change
 * of appearance needs no more than an update().
 */
#include "OrvelUI/Shared/RowIconButton.h"

#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvel {

RowIconButton::RowIconButton(std::string symbol, const QString& help, bool prominent, std::function<void()> action,
                             QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), prominent_(prominent) {
    setFixedSize(diameter, diameter);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Calling an empty std::function throws, so a button without an action is left unconnected.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void RowIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Set before anything is drawn, so it fades the circle, the ring and the symbol alike.
        painter.setOpacity(disabledOpacity);
    }
    const QRectF circle = QRectF(rect());
    QPainterPath round;
    round.addEllipse(circle);
    const ThemeColor& fill = prominent_ ? Theme::ink : hovering_ ? Theme::surfacePressed : Theme::surface;
    painter.fillPath(round, fill.current());
    if (!prominent_) {
        // A one-pixel ring drawn inside the edge.
        painter.setPen(QPen(Theme::hairline.current(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const ThemeColor& ink = prominent_ ? Theme::onInk : hovering_ ? Theme::textPrimary : Theme::textSecondary;
    // Rounds 11.5 up to a 12 px square, which leaves (26 - 12) / 2 = 7 px on each side.
    const int side = static_cast<int>(symbolPoints + 0.5);
    const QRect symbolRect((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawPixmap(symbolRect, Symbols::pixmap(symbol_, symbolRect.size(), ink.current(), devicePixelRatioF()));
}

void RowIconButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RowIconButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace orvel
