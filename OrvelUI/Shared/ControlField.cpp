/*
 * Paints a control's background from its enabled and focus state, using theme colours read at each
 * call.
 */
#include "OrvelUI/Shared/ControlField.h"

#include "OrvelUI/Shared/Theme.h"

#include <QPainter>
#include <QWidget>

namespace orvel {
namespace {

constexpr double disabledOpacity = 0.45;

} // namespace

void paintControlField(QPainter& painter, const QWidget& control, double radius) {
    painter.setRenderHint(QPainter::Antialiasing);
    if (!control.isEnabled()) {
        // The painter is not restored here, so what the caller draws next with it is faded too.
        painter.setOpacity(disabledOpacity);
    }
    // Half a pixel in, the 1 px ring covers whole pixels along the edge.
    const QRectF field = QRectF(control.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = control.hasFocus();
    painter.setPen(QPen((focused ? Theme::accent : Theme::hairline).current(), focused ? 1.5 : 1));
    painter.setBrush(Theme::surface.current());
    painter.drawRoundedRect(field, radius, radius);
}

} // namespace orvel
