/*
 * Replaces the radio button's drawing with a themed ring, dot and label, while checking and
 * exclusivity stay with QRadioButton. sizeHint and paintEvent share ring and gap, so the label
 * starts where the size calculation assumes.
 */
#include "OrvelUI/Shared/RadioChoice.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>

namespace orvel {

RadioChoice::RadioChoice(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    setFont(Fonts::system(13));
    setCursor(Qt::PointingHandCursor);
}

QSize RadioChoice::sizeHint() const {
    const QFontMetrics metrics(font());
    // A 60 px label gives 14 + 8 + 60 + 2 = 84 wide; the height is at least 20.
    return {ring + gap + metrics.horizontalAdvance(text()) + 2, std::max(ring + 6, metrics.height() + 4)};
}

void RadioChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    // Inset by half the 1.5 px pen, so the stroke's outer edge spans exactly `ring`: a 12.5 px
    // circle drawn 14 px wide.
    const QRectF circle(0.75, (height() - ring) / 2.0 + 0.75, ring - 1.5, ring - 1.5);
    const QColor accent = Theme::accent.current();
    painter.setBrush(isDown() ? Theme::surfacePressed.current() : Theme::surface.current());
    painter.setPen(QPen(isChecked() ? accent : Theme::textTertiary.current(), 1.5));
    painter.drawEllipse(circle);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        const double dot = ring * 0.43;
        // This overload takes radii, hence the halving: 14 * 0.43 is a dot about 6 px across.
        painter.drawEllipse(circle.center(), dot / 2, dot / 2);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(-2, -2, 2, 2));
    }
    painter.setPen(Theme::textPrimary.current());
    painter.setFont(font());
    painter.drawText(QRectF(ring + gap, 0, width() - ring - gap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace orvel
