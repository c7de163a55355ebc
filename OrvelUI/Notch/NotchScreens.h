#pragma once

#include <QRectF>

#include <optional>
#include <string_view>

class QScreen;

namespace orvel {

// Where the notch of a screen is. Linux screens report no camera notch, so by default no screen
// has one and every notch feature stays inactive. The developer override ORVEL_NOTCH=<w>x<h>
// (points) gives every screen a notch of that size at the top centre, so the shelf and the pulse
// can be run and tested.
namespace NotchScreens {

inline constexpr const char* overrideVariable = "ORVEL_NOTCH";
// Larger override sizes are refused as typing errors.
inline constexpr double maximumOverrideSide = 4096;

// What a screen says about its top edge, in global Qt coordinates (y grows downwards): the
// height kept free at the top, and the usable areas left and right of the camera housing.
struct TopArea {
    QRectF frame;
    double topInset = 0;
    std::optional<QRectF> left;
    std::optional<QRectF> right;
};

// The gap between the two areas, as tall as the inset, flush with the screen's top edge; none
// when the screen keeps nothing free at the top, lacks an area, or its areas touch or overlap.
// Areas reported relative to the screen are moved by the screen's origin.
std::optional<QRectF> notchRect(const TopArea& area);

// The override's size: "<width>x<height>", both positive numbers of points; none otherwise.
std::optional<QSizeF> parseOverride(std::string_view text);

// What a screen of `frame` reports: nothing without the override.
TopArea topArea(const QRectF& frame);

// The notch rectangle of a screen in global coordinates, none when it has none.
std::optional<QRectF> notchRect(const QScreen& screen);
// Whether any screen of the current list has a notch; asked afresh at each call.
bool hasNotchedScreen();

} // namespace NotchScreens
} // namespace orvel
