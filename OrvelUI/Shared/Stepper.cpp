/*
 * Keeps a bounded integer that the mouse or the keyboard moves one step at a time. Presses and
 * keys go through setValue(), which clamps, repaints and emits; showValue() clamps and repaints
 * but stays silent. The fixed size depends on the format and the bounds, so it is set again when
 * the format changes. minusRect() and plusRect() serve both painting and hit testing, which keeps
 * the symbols over the areas that react.
 */
#include "OrvelUI/Shared/Stepper.h"

#include "OrvelUI/Shared/ControlField.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace orvel {
namespace {

constexpr int symbolSide = 10;

} // namespace

// The bounds are put in order here, because std::clamp is undefined when the lower one is above
// the upper: 5 and 3 become 5 and 5. A step of zero or less becomes 1, so plus cannot move the
// value down.
Stepper::Stepper(int minimum, int maximum, int step, const QString& accessibleName, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(std::max(minimum, maximum)), step_(std::max(1, step)),
      value_(minimum) {
    // Set before the size below, which sizeHint() measures with this font.
    setFont(Fonts::system(12.5));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
}

int Stepper::clamped(int value) const {
    return std::clamp(value, minimum_, maximum_);
}

void Stepper::setValue(int value) {
    // Clamped before the comparison: at 9 with a maximum of 10 and a step of 5, 14 becomes 10 and
    // is emitted, and the next press gives 10 again and emits nothing.
    value = clamped(value);
    if (value == value_) {
        return;
    }
    value_ = value;
    update();
    emit valueChanged(value_);
}

void Stepper::showValue(int value) {
    value_ = clamped(value);
    update();
}

void Stepper::setFormat(const QString& format) {
    format_ = format;
    setFixedSize(sizeHint());
    update();
}

QSize Stepper::sizeHint() const {
    const QFontMetrics metrics(font());
    // Measures the bounds and not the current value, so the width stays the same while the number
    // moves.
    const int widest = std::max(metrics.horizontalAdvance(format_.arg(minimum_)),
                                metrics.horizontalAdvance(format_.arg(maximum_)));
    return {2 * buttonWidth + widest + 16, fieldHeight};
}

QRect Stepper::minusRect() const {
    return {0, 0, buttonWidth, fieldHeight};
}

QRect Stepper::plusRect() const {
    return {width() - buttonWidth, 0, buttonWidth, fieldHeight};
}

void Stepper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintControlField(painter, *this, radius);
    painter.setPen(QPen(Theme::hairline.current(), 1));
    painter.drawLine(QPointF(buttonWidth + 0.5, 5), QPointF(buttonWidth + 0.5, fieldHeight - 5));
    painter.drawLine(QPointF(width() - buttonWidth - 0.5, 5), QPointF(width() - buttonWidth - 0.5, fieldHeight - 5));

    const auto drawSymbol = [&](std::string_view name, const QRect& area, bool active) {
        // QRect::center() rounds down, to (12, 13) in the 26 by 28 minus button. Adding 1 starts
        // the 10 px symbol at (8, 9), which leaves 8 px left and right and 9 px above and below.
        const QRect at(area.center().x() - symbolSide / 2 + 1, area.center().y() - symbolSide / 2 + 1, symbolSide,
                       symbolSide);
        const QColor colour = (active ? Theme::textPrimary : Theme::textTertiary).current();
        painter.drawPixmap(at, Symbols::pixmap(name, at.size(), colour, devicePixelRatioF()));
    };
    drawSymbol("minus", minusRect(), value_ > minimum_);
    drawSymbol("plus", plusRect(), value_ < maximum_);

    painter.setFont(font());
    painter.setPen(Theme::textPrimary.current());
    painter.drawText(rect().adjusted(buttonWidth, 0, -buttonWidth, 0), Qt::AlignCenter, format_.arg(value_));
}

void Stepper::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the event, so the parent gets it.
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    if (minusRect().contains(at)) {
        setValue(value_ - step_);
    } else if (plusRect().contains(at)) {
        setValue(value_ + step_);
    }
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Plus: setValue(value_ + step_); return;
    case Qt::Key_Down:
    case Qt::Key_Minus: setValue(value_ - step_); return;
    default: QWidget::keyPressEvent(event);
    }
}

} // namespace orvel
