#pragma once

#include "OrvelUI/Preview/PreviewPresentation.h"

#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where the preview window goes, as arithmetic over screen rectangles (y grows downward), so
// every rule is tested without a display: beside the search panel, or below the shelf.
namespace orvel::PreviewPlacement {

enum class Placement { beside, below };

// The window is never made smaller than this, whatever was saved or however little room there is.
inline constexpr QSizeF minimumSize{460, 360};
// Sizes used while nothing (usable) is saved.
inline constexpr QSizeF defaultBelowSize{760, 540};
inline constexpr double defaultBesideWidth = 820;
inline constexpr double defaultBesideHeight = 600;
// Beside: the panel is at least this much taller than its anchor when nothing is saved.
inline constexpr double besideExtraHeight = 120;
// Gap between the anchor and the preview beside it; margin kept to the screen's edge.
inline constexpr double besideGap = 12;
inline constexpr double edgeMargin = 8;
// A side needs at least this much room (after gap and margin) to take the preview.
inline constexpr double sideRoom = 500;
// Below: the top edge sits this far under the anchor.
inline constexpr double belowGap = 10;

// The saved size's text, braces around width and height: "{820, 600}". Reading accepts blanks
// around the numbers; text that does not parse, and a width or height that is not a positive
// finite number, give nullopt (the defaults apply then).
std::optional<QSizeF> parseSize(std::string_view text);
std::string sizeText(QSizeF size);

// The size asked for before the screen limits it: the saved one, else the placement's default
// (beside: 820 wide and at least 600 high, or the anchor's height and 120 more).
QSizeF requestedSize(const std::optional<QSizeF>& saved, Placement placement, const QRectF& anchor);

struct Result {
    QRectF frame;
    PreviewSide side = PreviewSide::right;
    friend bool operator==(const Result&, const Result&) = default;
};

// The window's frame on a screen whose free area is `visible`. Beside: right of the anchor when
// that side has 500 px of room, else left, else centred on the screen, top edges aligned and
// kept 8 px inside vertically. Below: centred under the anchor, kept 8 px from the sides. The
// size never drops below minimumSize (that bound wins over the screen's room).
Result frame(const QRectF& visible, const QRectF& anchor, QSizeF requested, Placement placement);

// The screen the preview goes to: the first whose rectangle meets the anchor, else the primary
// one; nullopt when there is neither (the window then stays where it was).
std::optional<int> chooseScreen(std::span<const QRect> screens, const QRect& anchor, std::optional<int> primary);

} // namespace orvel::PreviewPlacement
