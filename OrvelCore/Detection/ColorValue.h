#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// An sRGB colour with straight alpha, every component within 0 to 1.
struct ColorValue {
    double red;
    double green;
    double blue;
    double alpha;

    // Clamps each component into 0..1; infinities and NaN become 0, except a NaN alpha becomes 1.
    ColorValue(double red, double green, double blue, double alpha);

    // "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (the "#" optional, surrounding white space ignored).
    static std::optional<ColorValue> parseHex(std::string_view text);
    static std::optional<ColorValue> fromHex(std::string_view text) { return parseHex(text); }
    // Any single colour that TextDetector::colorHex recognises (hex, 0x, rgb(), hsl()).
    static std::optional<ColorValue> fromCss(std::string_view text);

    // Fixed-point with `places` digits, then trailing zeros and point dropped; "-0" is "0".
    // Never depends on the process locale.
    static std::string decimalText(double value, int places);

    // Renderings the user can copy.
    std::string hex() const;          // #FF8000, #FF800080
    std::string rgb() const;          // rgb(255, 128, 0), rgba(255, 128, 0, 0.5)
    std::string hsl() const;          // hsl(30, 100%, 50%), hsla(30, 100%, 50%, 0.5)
    std::string swiftUI() const;      // Color(red: 1, green: 0.502, blue: 0[, opacity: 0.502])
    std::string nsColor() const;      // NSColor(srgbRed: 1, green: 0.502, blue: 0, alpha: 1)
    std::string cssVariable() const;  // --color: #FF8000;

    struct Format {
        std::string name;
        std::string value;
        friend bool operator==(const Format&, const Format&) = default;
    };
    // HEX, RGB, HSL, SwiftUI, NSColor, CSS, in that order.
    std::array<Format, 6> formats() const;

    struct HSLComponents {
        double hue;         // degrees, 0 to 360
        double saturation;  // 0 to 1
        double lightness;   // 0 to 1
    };
    HSLComponents hslComponents() const;

    // WCAG 2.x relative luminance (alpha ignored) and contrast ratio (1 to 21).
    double relativeLuminance() const;
    double contrastRatio(const ColorValue& other) const;
    // True when black text contrasts at least as well as white text on this colour.
    bool prefersDarkText() const;

    friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

} // namespace orvel
