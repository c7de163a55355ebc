#include "OrvelUI/Shared/CapsuleButton.h"

#include <QPainter>

namespace orvel {

CapsuleButton::CapsuleButton(const QString& text, int padding, QWidget* parent)
    : QPushButton(text, parent), padding_(padding) {
    setCursor(Qt::PointingHandCursor);
}

QSize CapsuleButton::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * padding_, height};
}

QPainterPath CapsuleButton::capsule(const QRectF& rect) {
    QPainterPath path;
    const double radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void CapsuleButton::drawLabel(QPainter& painter, const QColor& colour) const {
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace orvel
