#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace orvel {

class UserDefaults;

// The camera notch as a filled body: flat along the top edge, flaring out in two "ears" where it
// meets the screen edge, with rounded lower corners. Shape coordinates: y grows downwards.
// The ear and the radius are clamped to the rectangle, so any input gives a sound path.
struct NotchShape {
    double ear = 6;
    double bottomRadius = 20;

    // A closed path, clockwise on screen.
    QPainterPath path(const QRectF& rect) const;
    // The pair that animations interpolate together.
    static NotchShape interpolated(const NotchShape& from, const NotchShape& to, double progress);

    friend bool operator==(const NotchShape&, const NotchShape&) = default;
};

// The notch's outline as an open line: down the left side, along the bottom, up the right side.
// Symmetric, so the middle of its length is the middle of the bottom edge.
struct NotchOutline {
    double ear = 6;
    double bottomRadius = 18.5;

    QPainterPath path(const QRectF& rect) const;

    friend bool operator==(const NotchOutline&, const NotchOutline&) = default;
};

// The clamped parameters both shapes draw with.
struct NotchClamp {
    double ear = 0;
    double radius = 0;
};
NotchClamp clampNotch(double ear, double bottomRadius, const QRectF& rect);

// The notch-shaped area of a trigger window of `bounds`: 6 in from each side, 2 up from the
// bottom, flush with the top, its lower corners rounded by up to 12. Closed.
QPainterPath notchTriggerPath(const QRectF& bounds);

// The two stored numbers that fit the drawn notch to the real camera housing, read afresh by
// every drawing. A number that is not finite or outside its range reads as absent, so a damaged
// settings file cannot produce a degenerate notch.
struct NotchMeasures {
    static constexpr const char* widthAdjustKey = "NotchWidthAdjust";
    static constexpr const char* bottomRadiusKey = "NotchBottomRadius";
    // The drawn notch is this much wider than the notch rectangle before any adjustment.
    static constexpr double extraWidth = 11.5;
    static constexpr double builtInFillRadius = 20;
    // The outline runs this far inside the fill on each side.
    static constexpr double outlineInset = 1.5;
    // Accepted stored values; beyond them the built-in ones apply.
    static constexpr double maximumWidthAdjust = 100;
    static constexpr double maximumBottomRadius = 64;

    double widthAdjust = 0;
    // None, or 0 or less: the built-in radii.
    double storedRadius = 0;

    static NotchMeasures read(const UserDefaults& defaults);
    // What a stored number reads as: its value when it lies within ±limit (or (0, limit] when
    // positive only), else none.
    static std::optional<double> accepted(std::optional<double> stored, double limit, bool positiveOnly);

    double drawnWidth(double notchWidth) const { return notchWidth + extraWidth + widthAdjust; }
    double fillRadius() const { return storedRadius > 0 ? storedRadius : builtInFillRadius; }
    double outlineRadius() const {
        return storedRadius > 0 ? storedRadius - outlineInset : builtInFillRadius - outlineInset;
    }

    friend bool operator==(const NotchMeasures&, const NotchMeasures&) = default;
};

} // namespace orvel
