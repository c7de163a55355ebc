#pragma once

#include "OrvelUI/Shared/Theme.h"

#include <QFont>
#include <QString>

#include <string_view>

class QLabel;
class QWidget;

// Labels and symbols in one theme colour that follow every change of appearance.
namespace orvel::ThemedLabels {

// A label in one theme colour, recoloured whenever the appearance changes.
QLabel* label(const QString& text, const QFont& font, ThemeColor colour, QWidget* parent);
// A symbol drawn `points` tall in one theme colour, redrawn whenever the appearance changes.
QLabel* symbol(std::string_view name, double points, ThemeColor colour, QWidget* parent);

} // namespace orvel::ThemedLabels
