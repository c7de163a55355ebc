#pragma once

class QPainter;
class QWidget;

namespace orvel {

// The field behind a pop-up or a stepper: a rounded surface with a hairline ring (an accent ring
// while it has the keyboard), the whole control faded while disabled.
void paintControlField(QPainter& painter, const QWidget& control, double radius);

} // namespace orvel
