#pragma once

#include <QFont>

namespace orvel::Fonts {

// Sizes in the layouts are points of the design, and one such point is one device-independent
// pixel: a font of N points is N pixels tall. Qt sizes fonts in typographic points at the
// screen's logical DPI, so the size is converted with it.
double qtPointSize(double points);

// The desktop's system font (or its fixed-width font) at `points`, with the weight.
QFont system(double points, QFont::Weight weight = QFont::Normal);
QFont monospaced(double points, QFont::Weight weight = QFont::Normal);

// A font design of the design system. There is no rounded system design on Linux: the plain
// system font stands in for it.
enum class Design { standard, monospaced, rounded, serif };

// The same font, size and weight in another design; unchanged when the design has no family.
QFont withDesign(const QFont& font, Design design);

} // namespace orvel::Fonts
