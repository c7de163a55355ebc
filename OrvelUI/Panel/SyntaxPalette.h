#pragma once

#include "OrvelUI/Panel/SyntaxHighlighter.h"
#include "OrvelUI/Shared/Theme.h"

#include <QFont>
#include <QTextCharFormat>

namespace orvel::SyntaxPalette {

// The light and dark colour of a role of the token palette.
ThemeColor color(SyntaxHighlighter::TokenRole role);

// The format of a run: its role's colour, and for comments the italic of the base font.
QTextCharFormat format(SyntaxHighlighter::TokenRole role, const QFont& base, ColorScheme scheme);

} // namespace orvel::SyntaxPalette
