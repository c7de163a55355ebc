#pragma once

#include "OrvelCore/Settings/PanelPosition.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Where the search panel opens, as arithmetic over screen rectangles (y grows downward), so
// every rule is tested without a display.
namespace orvel::PanelPlacement {

inline constexpr QSize panelSize{620, 468};
inline constexpr int screenMargin = 8;
// The panel's left edge this far left of the pointer, its top edge this far below it.
inline constexpr int pointerOffsetLeft = 24;
inline constexpr int pointerOffsetDown = 12;
// A centred panel sits this share of the free height above the middle.
inline constexpr double centreLift = 0.08;

// The developer override of the screen: the whole value a decimal integer (optional sign,
// digits only, no overflow) from 0 to screenCount - 1. Anything else is ignored: nullopt.
std::optional<int> screenOverride(std::optional<std::string_view> value, int screenCount);

// The screen the panel opens on: the override when it names one, else the first screen whose
// rectangle holds the pointer, else the primary one, else the first; nullopt without screens.
std::optional<int> chooseScreen(std::span<const QRect> screens, QPoint pointer, std::optional<int> primary,
                                std::optional<std::string_view> override);

// The panel's frame on a screen whose free area is `available`: centred and lifted, or hanging
// below the pointer, then kept 8 px inside. When the free area is smaller than the panel and
// its margins, the right and top margins hold and the panel overhangs left or at the bottom.
QRect frame(const QRect& available, QPoint pointer, PanelPosition position);

// Whether the panel moved to another display than at the previous placement: only when a
// display was remembered and the new one differs (an unknown new display differs too). The
// first placement is never a change.
bool screenChanged(std::optional<std::uint32_t> previous, std::optional<std::uint32_t> current);

} // namespace orvel::PanelPlacement
