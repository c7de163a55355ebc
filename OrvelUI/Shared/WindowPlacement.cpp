#include "OrvelUI/Shared/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace orvel::WindowPlacement {
namespace {

// A callout stays this far inside the free area's sides.
constexpr int calloutInset = 8;
// A callout without an arrow sits this far from the free area's right and top.
constexpr int cornerRight = 16;
constexpr int cornerTop = 12;
// The toast's bottom edge, as a share of the free height above the free area's bottom.
constexpr double toastLift = 0.18;
// A window opened on the pointer's screen is raised above centre by this share of the free height.
constexpr int pointerWindowLiftDivisor = 12;

int right(const QRect& r) { return r.x() + r.width(); }
int bottom(const QRect& r) { return r.y() + r.height(); }
// Twice the centre, so odd widths keep their half pixel until the last step.
int centreX2(const QRect& r) { return 2 * r.x() + r.width(); }
int centreY2(const QRect& r) { return 2 * r.y() + r.height(); }

} // namespace

std::optional<int> screenContaining(std::span<const QRect> screens, QPoint point) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].contains(point)) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

bool canPointAt(const QRect& icon, const QRect& screen) {
    if (icon.width() <= 0) {
        return false;
    }
    const int cx2 = centreX2(icon);
    const int cy2 = centreY2(icon);
    return cx2 > 2 * (screen.x() + 1) && cx2 < 2 * (right(screen) - 1) && cy2 >= 2 * screen.y() &&
           cy2 < 2 * bottom(screen);
}

CalloutPlacement callout(const QRect& icon, const QRect& screen, const QRect& available, QSize size,
                         CalloutMetrics metrics) {
    const int width = size.width();
    const int height = size.height();
    if (!canPointAt(icon, screen)) {
        return {QRect(right(available) - width - cornerRight, available.y() + cornerTop, width, height),
                CalloutArrow::none, std::nullopt};
    }
    int x = (centreX2(icon) - width) / 2;
    x = std::max(x, available.x() + calloutInset);
    x = std::min(x, right(available) - width - calloutInset);
    const bool iconInUpperHalf = centreY2(icon) < centreY2(screen);
    const int y = iconInUpperHalf ? bottom(icon) + metrics.gap : icon.y() - metrics.gap - height;
    const int arrowX = centreX2(icon) / 2 - x - metrics.margin;
    return {QRect(x, y, width, height), iconInUpperHalf ? CalloutArrow::up : CalloutArrow::down, arrowX};
}

QRect toast(const QRect& available, QSize size) {
    const int x = (centreX2(available) - size.width()) / 2;
    const int lift = static_cast<int>(std::lround(toastLift * available.height()));
    return {x, bottom(available) - lift - size.height(), size.width(), size.height()};
}

QPoint pointerWindowOrigin(const QRect& available, QSize size) {
    int x = (centreX2(available) - size.width()) / 2;
    int y = (centreY2(available) - size.height()) / 2 - available.height() / pointerWindowLiftDivisor;
    // The right and top edges are clamped last: a window too big overflows left and down.
    x = std::max(x, available.x());
    x = std::min(x, right(available) - size.width());
    y = std::min(y, bottom(available) - size.height());
    y = std::max(y, available.y());
    return {x, y};
}

} // namespace orvel::WindowPlacement
