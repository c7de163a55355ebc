#pragma once

#include "OrvelUI/Shared/Theme.h"

#include <QFont>
#include <QString>

#include <string_view>

class QLabel;
class QWidget;

// Small pieces the preview's cards and frame share: labels and symbols in a theme colour that
// follow every change of appearance, and the key texts of their tooltips in the desktop's words.
namespace orvel::PreviewCardStyle {

// A label in one theme colour, recoloured whenever the appearance changes.
QLabel* label(const QString& text, const QFont& font, ThemeColor colour, QWidget* parent);
// A symbol drawn `points` tall in one theme colour, redrawn whenever the appearance changes.
QLabel* symbol(std::string_view name, double points, ThemeColor colour, QWidget* parent);

// "Ctrl+R" for ('r', command); the same key text every window uses.
QString keys(std::string_view character, bool command = true, bool shift = false);

} // namespace orvel::PreviewCardStyle
