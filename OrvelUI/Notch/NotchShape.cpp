/*
 * Builds the notch's paths and reads its stored measures. The filled shape and the open outline
 * both take their edges from edges(), and so from the same clamp, which keeps them aligned for
 * equal parameters. Stored values are checked on reading, while path parameters are clamped at
 * each drawing because the rectangle can change.
 */
#include "OrvelUI/Notch/NotchShape.h"

#include "OrvelPlatform/Settings/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace orvel {

// The ear is limited first because the radius gets what it leaves, so the curves never overlap.
// For a rectangle of 20 by 10, an ear of 6 becomes 5 and a radius of 12 becomes min(12, 5, 5) = 5.
// Infinite parameters count as 0 too.
NotchClamp clampNotch(double ear, double bottomRadius, const QRectF& rect) {
    const double w = std::max(0.0, rect.width());
    const double h = std::max(0.0, rect.height());
    // NaN parameters draw as 0: std::min and std::max would pass them through.
    const double safeEar = std::isfinite(ear) ? ear : 0;
    const double safeRadius = std::isfinite(bottomRadius) ? bottomRadius : 0;
    const double e = std::max(0.0, std::min({safeEar, w * 0.25, h * 0.5}));
    const double r = std::max(0.0, std::min({safeRadius, (w - 2 * e) * 0.5, h - e}));
    return {e, r};
}

namespace {

// The rectangle's edges (an empty size counts as none) and the clamped ear and radius.
struct Edges {
    // Both path() methods unpack this by position, so reordering the fields would silently swap
    // coordinates.
    double x0, x1, y0, y1, e, r;
};

Edges edges(double ear, double bottomRadius, const QRectF& rect) {
    const auto [e, r] = clampNotch(ear, bottomRadius, rect);
    return {rect.left(), rect.left() + std::max(0.0, rect.width()), rect.top(),
            rect.top() + std::max(0.0, rect.height()), e, r};
}

} // namespace

// Only the top edge has the rectangle's full width; below the ears the body is narrower by e on
// each side.
QPainterPath NotchShape::path(const QRectF& rect) const {
    const auto [x0, x1, y0, y1, e, r] = edges(ear, bottomRadius, rect);
    QPainterPath p;
    p.moveTo(x0, y0);
    p.lineTo(x1, y0);
    p.quadTo(x1 - e, y0, x1 - e, y0 + e);
    p.lineTo(x1 - e, y1 - r);
    p.quadTo(x1 - e, y1, x1 - e - r, y1);
    p.lineTo(x0 + e + r, y1);
    p.quadTo(x0 + e, y1, x0 + e, y1 - r);
    p.lineTo(x0 + e, y0 + e);
    p.quadTo(x0 + e, y0, x0, y0);
    p.closeSubpath();
    return p;
}

// Does not clamp: a progress outside 0...1 extrapolates, and path() limits the result.
NotchShape NotchShape::interpolated(const NotchShape& from, const NotchShape& to, double progress) {
    return {from.ear + (to.ear - from.ear) * progress,
            from.bottomRadius + (to.bottomRadius - from.bottomRadius) * progress};
}

// Left open and drawn from the top left down and round to the top right. A closing top edge would
// add length and move the halfway point away from the bottom centre, where the pulse's trace
// begins.
QPainterPath NotchOutline::path(const QRectF& rect) const {
    const auto [x0, x1, y0, y1, e, r] = edges(ear, bottomRadius, rect);
    QPainterPath p;
    p.moveTo(x0, y0);
    p.quadTo(x0 + e, y0, x0 + e, y0 + e);
    p.lineTo(x0 + e, y1 - r);
    p.quadTo(x0 + e, y1, x0 + e + r, y1);
    p.lineTo(x1 - e - r, y1);
    p.quadTo(x1 - e, y1, x1 - e, y1 - r);
    p.lineTo(x1 - e, y0 + e);
    p.quadTo(x1 - e, y0, x1, y0);
    return p;
}

QPainterPath notchTriggerPath(const QRectF& bounds) {
    constexpr double sideInset = 6;
    constexpr double bottomInset = 2;
    constexpr double maximumCorner = 12;
    const QRectF inner(bounds.left() + sideInset, bounds.top(), std::max(1.0, bounds.width() - 2 * sideInset),
                       std::max(1.0, bounds.height() - bottomInset));
    // The corner also fits small bounds: 20 by 8 leaves 8 by 6 inside, so c = min(4, 12, 6) = 4.
    const double c = std::min({inner.width() * 0.5, maximumCorner, inner.height()});
    const double left = inner.left();
    const double right = inner.left() + inner.width();
    const double top = inner.top();
    const double bottom = inner.top() + inner.height();
    QPainterPath p;
    p.moveTo(left, top);
    p.lineTo(left, bottom - c);
    p.quadTo(left, bottom, left + c, bottom);
    p.lineTo(right - c, bottom);
    p.quadTo(right, bottom, right, bottom - c);
    p.lineTo(right, top);
    p.closeSubpath();
    return p;
}

namespace {

// The defaults' number reading: whole and real numbers count, anything else reads as absent.
std::optional<double> storedNumber(const UserDefaults& defaults, const char* key) {
    const auto value = defaults.object(key);
    if (!value) {
        return std::nullopt;
    }
    if (const double* real = value->real()) {
        return *real;
    }
    if (const std::int64_t* integer = value->integer()) {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

} // namespace

std::optional<double> NotchMeasures::accepted(std::optional<double> stored, double limit, bool positiveOnly) {
    // Values beyond the limit are dropped, not cut to it; the limit itself passes. NaN needs its
    // own test because its comparisons are false.
    if (!stored || !std::isfinite(*stored) || std::abs(*stored) > limit || (positiveOnly && *stored <= 0)) {
        return std::nullopt;
    }
    return stored;
}

NotchMeasures NotchMeasures::read(const UserDefaults& defaults) {
    NotchMeasures measures;
    measures.widthAdjust =
        accepted(storedNumber(defaults, widthAdjustKey), maximumWidthAdjust, false).value_or(0);
    // Zero and negative radii are refused, so a storedRadius of 0 can only mean that no usable
    // value was stored. The width adjustment may be negative.
    measures.storedRadius =
        accepted(storedNumber(defaults, bottomRadiusKey), maximumBottomRadius, true).value_or(0);
    return measures;
}

} // namespace orvel
