#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <string_view>
#include <vector>

// The one monochrome symbol set of every window, bundled with the program and tinted when drawn.
// Symbols are asked for by their names in the design ("doc.on.doc", "pin.fill").
namespace orvel::Symbols {

// Whether the set has a drawing for the name.
bool contains(std::string_view name);
// Every name the set has.
std::vector<std::string> names();

// The symbol at `size` (device-independent pixels) in one colour, sharp at the device pixel
// ratio; a null pixmap (and a log line) for an unknown name.
QPixmap pixmap(std::string_view name, QSize size, const QColor& colour, qreal devicePixelRatio = 1);
// An icon that draws the symbol in the colour at any size.
QIcon icon(std::string_view name, const QColor& colour);

} // namespace orvel::Symbols
