/*
 * Derives a screen's notch from the free areas beside it. topArea() turns the environment override
 * into two such areas, and notchRect() takes the gap between them; a missing or refused override
 * leaves the inset at 0, which notchRect() reads as no notch. The variable is read at each query.
 */
#include "OrvelUI/Notch/NotchScreens.h"

#include <QGuiApplication>
#include <QScreen>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace orvel::NotchScreens {

std::optional<QRectF> notchRect(const TopArea& area) {
    if (!(area.topInset > 0) || !area.left || !area.right) {
        return std::nullopt;
    }
    const QRectF& l = *area.left;
    const QRectF& r = *area.right;
    if (!(r.left() > l.right())) {
        return std::nullopt;
    }
    // Areas already in global coordinates start where the screen does.
    const double offset = std::abs(l.left() - area.frame.left()) < 1 ? 0 : area.frame.left();
    return QRectF(l.right() + offset, area.frame.top(), r.left() - l.right(), area.topInset);
}

namespace {

std::optional<double> positiveNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "200px" fails; "inf" and "nan" do parse and need the
    // finite check.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0 ||
        value > maximumOverrideSide) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<QSizeF> parseOverride(std::string_view text) {
    // Splits at the first x: "200x32x1" leaves "32x1" as the height, which is refused.
    const auto x = text.find('x');
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const auto width = positiveNumber(text.substr(0, x));
    const auto height = positiveNumber(text.substr(x + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    return QSizeF(*width, *height);
}

TopArea topArea(const QRectF& frame) {
    TopArea area{frame, 0, std::nullopt, std::nullopt};
    const char* value = std::getenv(overrideVariable);
    if (value == nullptr) {
        return area;
    }
    const auto size = parseOverride(value);
    if (!size) {
        return area;
    }
    // The menu-bar areas beside a housing centred on the top edge, in global coordinates.
    const double side = (frame.width() - size->width()) / 2;
    if (!(side > 0)) {
        return area; // a housing as wide as the screen leaves no menu-bar areas
    }
    // On a screen 1920 wide at x = 0, a width of 200 gives sides of 860: the left area ends at 860
    // and the right one starts at 1060.
    area.topInset = size->height();
    area.left = QRectF(frame.left(), frame.top(), side, size->height());
    area.right = QRectF(frame.left() + side + size->width(), frame.top(), side, size->height());
    return area;
}

std::optional<QRectF> notchRect(const QScreen& screen) {
    return notchRect(topArea(QRectF(screen.geometry())));
}

bool hasNotchedScreen() {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (notchRect(*screen)) {
            return true;
        }
    }
    return false;
}

} // namespace orvel::NotchScreens
