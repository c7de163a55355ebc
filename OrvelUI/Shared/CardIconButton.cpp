/*
 * Eases one number, the hover progress, between 0 and 1 and paints the button from it. Pointer
 * enter and leave events call setHovering(), which starts the animation or, under reduced motion,
 * jumps to the end. Each animation step stores the progress and asks for a repaint, and
 * paintEvent() blends the fill and the symbol's ink with that same value.
 */
#include "OrvelUI/Shared/CardIconButton.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {
namespace {

// Linear per channel: t = 0 gives `from`, 1 gives `to`. OutCubic does not overshoot, so t stays
// within 0 to 1.
QColor mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

} // namespace

CardIconButton::CardIconButton(std::string symbol, const QString& help, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setFixedSize(diameter, diameter);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    // Calling an empty std::function throws, so without an action the click stays unconnected.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void CardIconButton::setHovering(bool on) {
    if (hovering_ == on) {
        return;
    }
    hovering_ = on;
    // Stopped before either branch, so that a running animation cannot overwrite the progress set
    // below.
    animation_.stop();
    const double target = on ? 1 : 0;
    if (Appearance::current().reduceMotion()) {
        progress_ = target;
        update();
        return;
    }
    animation_.setDuration(hoverMs);
    // Starts from the colour now on screen: a pointer that leaves at 0.6 fades from 0.6 to 0
    // without a jump.
    animation_.setStartValue(progress_);
    animation_.setEndValue(target);
    animation_.start();
}

void CardIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.fillPath(circle, mix(Theme::surfaceMuted.current(), Theme::surfacePressed.current(), progress_));
    const QColor ink = mix(Theme::textSecondary.current(), Theme::textPrimary.current(), progress_);
    // Rounds 11.5 up to 12 whole pixels, which leaves a margin of (26 - 12) / 2 = 7 on each side.
    const int side = static_cast<int>(symbolPoints + 0.5);
    const QRect symbolRect((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawPixmap(symbolRect, Symbols::pixmap(symbol_, symbolRect.size(), ink, devicePixelRatioF()));
}

void CardIconButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void CardIconButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

} // namespace orvel
