/*
 * Joins boxes by their outer edges and converts pixel edges to normalized coordinates, flipping
 * the y axis.
 */
#include "OrvelPlatform/Recognition/NormalizedRect.h"

#include <algorithm>

namespace orvel {

NormalizedRect NormalizedRect::united(const NormalizedRect& other) const {
    const double left = std::min(minX(), other.minX());
    const double bottom = std::min(minY(), other.minY());
    const double right = std::max(maxX(), other.maxX());
    const double top = std::max(maxY(), other.maxY());
    return {left, bottom, right - left, top - bottom};
}

NormalizedRect NormalizedRect::fromTopLeftPixels(double left, double top, double right, double bottom,
                                                 double imageWidth, double imageHeight) {
    // In a 200 x 100 image, edges 20, 10, 60, 30 give x 0.1, y 0.7, width 0.2, height 0.2.
    return {left / imageWidth, 1.0 - bottom / imageHeight, (right - left) / imageWidth,
            (bottom - top) / imageHeight};
}

} // namespace orvel
