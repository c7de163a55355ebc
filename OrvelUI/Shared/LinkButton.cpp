/*
 * Draws a push button as bare accent-coloured text and sizes it to that text, leaving clicks and
 * keys to QPushButton.
 */
#include "OrvelUI/Shared/LinkButton.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>

namespace orvel {

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(Fonts::system(12));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves, which the underline in paintEvent()
    // depends on.
    setAttribute(Qt::WA_Hover);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont shown = font();
    // Keyboard focus underlines as well, as no focus frame is drawn here.
    shown.setUnderline(underMouse() || hasFocus());
    painter.setFont(shown);
    painter.setPen(Theme::accent.current());
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    if (isDown()) {
        painter.setOpacity(0.7);
    }
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace orvel
