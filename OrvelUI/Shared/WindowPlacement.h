#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <span>

// Where the shared windows go, as arithmetic over screen rectangles (y grows downward), so every
// rule is tested without a display. A rectangle's "bottom" here is y + height, one past its last row.
namespace orvel::WindowPlacement {

// The first rectangle that contains the point, in list order; nullopt when none does.
std::optional<int> screenContaining(std::span<const QRect> screens, QPoint point);

// Where a callout's arrow points: up at an icon above it, down at an icon below it, or nowhere
// when the callout sits in the corner of the screen.
enum class CalloutArrow { none, up, down };

// The two callouts' fixed numbers: the gap between the icon and the window's edge, and the window's
// transparent margin (the arrow's position is measured inside it).
struct CalloutMetrics {
    int gap = 0;
    int margin = 0;
};
inline constexpr CalloutMetrics runningToastMetrics{6, 12};
inline constexpr CalloutMetrics calloutCardMetrics{10, 14};

struct CalloutPlacement {
    QRect frame;
    CalloutArrow arrow = CalloutArrow::none;
    // Centre of the arrow inside the card column; absent without an arrow.
    std::optional<int> arrowX;
};

// Whether a callout may point at the icon: the icon has a width and its centre lies within the
// screen, less 1 px at the left and right.
bool canPointAt(const QRect& icon, const QRect& screen);

// A callout of `size` for the tray icon on `screen` (whose free area is `available`). One that may
// point hangs under an icon in the upper half of the screen and above one in the lower half,
// centred on it and kept 8 px inside the free area (the right edge wins when both apply). One that
// may not sits in the top-right corner of the free area, 16 px from its right and 12 px from its top.
CalloutPlacement callout(const QRect& icon, const QRect& screen, const QRect& available, QSize size,
                         CalloutMetrics metrics);

// The toast of `size` centred on the free area, its bottom 18 % of the free height above the
// free area's bottom.
QRect toast(const QRect& available, QSize size);

// Where a window of `size` opens on a screen whose free area is `available`: centred, raised by a
// twelfth of the free height, then kept inside (a window too big keeps its top and right edges inside).
QPoint pointerWindowOrigin(const QRect& available, QSize size);

} // namespace orvel::WindowPlacement
