/*
 * Draws the glyph from fixed shapes and turns it into pixmaps and a tray icon. Each size goes
 * through drawMenuBarGlyph, which scales the painter, so the coordinates stay those of the design
 * square. The colour comes from the caller, and trayForeground picks one for the tray.
 */
#include "OrvelUI/Panel/MenuBarGlyph.h"

#include "OrvelUI/Shared/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace orvel::Brand {

namespace {

struct Capsule {
    double x, y, width, height;
};
// In the 18 x 18 square, y downwards.
constexpr std::array<Capsule, 3> capsules{{{3.5, 6.5, 2.75, 9}, {7.625, 6.5, 2.75, 7}, {11.75, 6.5, 2.75, 5}}};
constexpr double barY = 3.25;
constexpr double barWidth = 2;

} // namespace

void drawMenuBarGlyph(QPainter& painter, const QRectF& target, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    // The pen scales too: a 36-pixel target doubles the bar's thickness from 2 to 4.
    painter.scale(target.width() / glyphSide, target.height() / glyphSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const Capsule& c : capsules) {
        painter.drawRoundedRect(QRectF(c.x, c.y, c.width, c.height), c.width / 2, c.width / 2);
    }
    QPen line(colour, barWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(line);
    // Round caps add half the bar width at each end, so the line from 4.5 to 13.5 covers 3.5 to
    // 14.5, flush with the outer capsules.
    painter.drawLine(QPointF(3.5 + barWidth / 2, barY), QPointF(14.5 - barWidth / 2, barY));
    painter.restore();
}

QPixmap menuBarGlyph(int side, const QColor& colour, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawMenuBarGlyph(painter, QRectF(0, 0, side, side), colour);
    return pixmap;
}

QIcon trayIcon(const QColor& colour) {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48}) icon.addPixmap(menuBarGlyph(side, colour));
    return icon;
}

QColor trayForeground(std::optional<std::uint32_t> trayHint) {
    // A hint of 0 is a real colour, black; only a missing hint falls back to the theme.
    if (trayHint) {
        return QColor::fromRgb(*trayHint);
    }
    return Theme::textPrimary.current();
}

} // namespace orvel::Brand
