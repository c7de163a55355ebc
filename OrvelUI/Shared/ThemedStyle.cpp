/*
 * Replaces the drawing of one style element, the check box indicator, and passes the rest on to
 * the base style. The box is drawn from the option's state flags and the theme's current colours,
 * with no state kept between calls.
 */
#include "OrvelUI/Shared/ThemedStyle.h"

#include "OrvelUI/Shared/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace orvel {
namespace {

constexpr double boxRadius = 3;
constexpr double disabledOpacity = 0.45;

void drawCheckBox(const QStyleOption& option, QPainter& painter) {
    // A partly checked box counts as on for fill and border; only the mark inside differs.
    const bool on = option.state & (QStyle::State_On | QStyle::State_NoChange);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // The painter belongs to the caller, so its pen, brush, opacity and hints are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!(option.state & QStyle::State_Enabled)) {
        painter.setOpacity(disabledOpacity);
    }
    const QColor accent = Theme::accent.current();
    QColor fill = on ? accent : Theme::surface.current();
    if (option.state & QStyle::State_Sunken) {
        fill = on ? accent.darker(115) : Theme::surfacePressed.current();
    }
    painter.setPen(QPen(on ? accent : Theme::textTertiary.current(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, boxRadius, boxRadius);
    if (option.state & QStyle::State_On) {
        // The tick scales with the box. For a 16 px rect at the origin, box is 15 wide and inset
        // 3.3, so the stroke runs from (3.8, 8) down to about (7, 11.5) and up to about (12.2,
        // 4.6).
        const double inset = box.width() * 0.22;
        const QRectF r = box.adjusted(inset, inset, -inset, -inset);
        QPainterPath tick;
        tick.moveTo(r.left(), r.center().y());
        tick.lineTo(r.left() + r.width() * 0.38, r.bottom() - r.height() * 0.08);
        tick.lineTo(r.right(), r.top() + r.height() * 0.1);
        painter.setPen(QPen(Theme::onInk.current(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else if (option.state & QStyle::State_NoChange) {
        const double y = box.center().y();
        painter.setPen(QPen(Theme::onInk.current(), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(box.left() + box.width() * 0.28, y), QPointF(box.right() - box.width() * 0.28, y));
    }
    painter.restore();
}

} // namespace

void ThemedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    // A null option or painter also goes to the base class, as drawCheckBox takes references.
    if (element == PE_IndicatorCheckBox && option != nullptr && painter != nullptr) {
        drawCheckBox(*option, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace orvel
