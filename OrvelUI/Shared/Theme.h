#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelPlatform/Appearance/Appearance.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <cstdint>

class QGuiApplication;

namespace orvel {

// One colour of the palette: a light and a dark sRGB value (0xRRGGBB), resolved against the
// appearance each time it is painted, so a change of appearance recolours every window.
struct ThemeColor {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;

    QColor resolve(ColorScheme scheme) const;
    // Against Appearance::current().
    QColor current() const;

    friend constexpr bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

namespace Theme {

// Resolves one pair of 24-bit values: the dark value under a dark appearance, else the light.
QColor dynamicColor(std::uint32_t light, std::uint32_t dark, ColorScheme scheme);

inline constexpr ThemeColor windowBackground{0xF7F7F8, 0x141518};
inline constexpr ThemeColor surface{0xFFFFFF, 0x1B1C20};
inline constexpr ThemeColor surfaceMuted{0xEEEFF2, 0x222328};
inline constexpr ThemeColor surfaceRaised{0xFFFFFF, 0x383A42};
inline constexpr ThemeColor surfacePressed{0xE3E5EA, 0x2B2D33};
inline constexpr ThemeColor hairline{0xE1E3E8, 0x2A2C31};
inline constexpr ThemeColor textPrimary{0x17181C, 0xECEDEF};
inline constexpr ThemeColor textSecondary{0x5B5F6B, 0xA3A6AF};
inline constexpr ThemeColor textTertiary{0x83878F, 0x787B85};
inline constexpr ThemeColor accent{0x4B5B92, 0x9BA7DB};
inline constexpr ThemeColor onInk{0xFFFFFF, 0x141518};
inline constexpr ThemeColor accentSoft{0xE6E9F2, 0x262A36};
inline constexpr ThemeColor chipText{0xFFFFFF, 0x141518};
inline constexpr ThemeColor success{0x2F7D4F, 0x63C38C};
inline constexpr ThemeColor warning{0x9A6208, 0xE7B04F};
inline constexpr ThemeColor danger{0xC0392B, 0xF07A6A};
// Aliases: other names for the very same colours.
inline constexpr const ThemeColor& accentText = accent;
inline constexpr const ThemeColor& ink = textPrimary;
inline constexpr const ThemeColor& pinned = accent;
inline constexpr const ThemeColor& chipFill = textPrimary;

// Tile background and symbol colour of a history row's kind.
struct KindColors {
    ThemeColor tile;
    ThemeColor symbol;
    friend constexpr bool operator==(const KindColors&, const KindColors&) = default;
};
KindColors kindColors(ClipKind kind);

// Monospaced labels in rows (11 pt medium) and upper-case section headers (10.5 pt semibold).
const QFont& monoFont();
const QFont& sectionFont();

// Qt's own widgets and dialogs in the theme's colours.
QPalette palette(ColorScheme scheme);
// Sets the application palette from the appearance now and again on every change of it, and (in a
// widget application) the themed style that draws check boxes from the theme.
void applyPalette(QGuiApplication& application, Appearance& appearance);

} // namespace Theme
} // namespace orvel
