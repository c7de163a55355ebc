/*
 * Draws a two-state switch on top of QAbstractButton, which handles clicks, the space key and the
 * checked state; painting reads that state afresh each time.
 */
#include "OrvelUI/Shared/ToggleSwitch.h"

#include "OrvelUI/Shared/Theme.h"

#include <QPainter>
#include <QSignalBlocker>

namespace orvel {

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
}

void ToggleSwitch::showState(bool on) {
    // Holds back toggled() while the state changes, so listeners do not take it for a user's
    // choice; the repaint does not depend on a signal and still happens.
    const QSignalBlocker quiet(this);
    setChecked(on);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent.current());
    } else {
        // Off, the track stands out from the card in both appearances.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surfacePressed.current());
    }
    painter.drawRoundedRect(track, radius, radius);

    const double knob = trackHeight - 2 * knobInset;
    // The knob is 20 - 2 * 2 = 16 px wide: x is 2 when off and 36 - 2 - 16 = 18 when on.
    const double x = isChecked() ? width() - knobInset - knob : knobInset;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(isDown() ? QColor(0xF0, 0xF0, 0xF2) : QColor(Qt::white));
    painter.drawEllipse(QRectF(x, knobInset, knob, knob));

    if (hasFocus()) {
        // The ring is inset by half its pen width, as the widget clips what is drawn past its
        // edge.
        painter.setPen(QPen(Theme::accent.current(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}

} // namespace orvel
