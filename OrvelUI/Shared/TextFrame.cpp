/*
 * Fills a rounded rectangle with the surface colour and strokes a ring just inside its edge.
 */
#include "OrvelUI/Shared/TextFrame.h"

#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QPainter>

namespace orvel {

TextFrame::TextFrame(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void TextFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(WindowChrome::roundedRect(QRectF(rect()), radius_), Theme::surface.current());
    painter.setPen(QPen(Theme::hairline.current(), 1));
    // A line is centred on its path, so the path moves in by half the pen's width, and the radius
    // shrinks as much to stay concentric: 8 becomes 7.5.
    painter.drawPath(WindowChrome::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5));
}

} // namespace orvel
