#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <optional>

class QPainter;
class QRectF;

// The program's own glyph, drawn in code: a bar with three capsules of falling height beneath it.
// On X11 the tray does not tint a template image, so the glyph is drawn in the tray's foreground
// colour at each size the tray asks for.
namespace orvel::Brand {

// The glyph's design square, in points.
inline constexpr double glyphSide = 18;

// Draws the glyph in one colour, scaled from the 18 x 18 square into `target`.
void drawMenuBarGlyph(QPainter& painter, const QRectF& target, const QColor& colour);

// The glyph as a square pixmap of `side` device-independent pixels.
QPixmap menuBarGlyph(int side, const QColor& colour, qreal devicePixelRatio = 1);

// The tray icon: the glyph at 16, 22, 24, 32 and 48 px.
QIcon trayIcon(const QColor& colour);

// The glyph's colour in the tray: the one the tray asks for (0xRRGGBB) when it says, else the
// text colour of the desktop's appearance.
QColor trayForeground(std::optional<std::uint32_t> trayHint = std::nullopt);

} // namespace orvel::Brand
