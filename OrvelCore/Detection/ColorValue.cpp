/*
 * Keeps a colour as red, green, blue and alpha from 0 to 1 and writes it out in several notations.
 * The constructor clamps its input, and the writers rely on that when they scale to bytes or
 * percentages without checking again. CSS text first becomes a hex string in TextDetector and then
 * goes through parseHex(), so both ways in share one decoder. Contrast and the choice of text
 * colour build on relativeLuminance(), which leaves alpha out.
 */
#include "OrvelCore/Detection/ColorValue.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/TextDetector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace orvel {
namespace {

double clampedComponent(double value, double notANumber) {
    // NaN is handled first because std::clamp would let it through. Either infinity becomes 0,
    // even the positive one.
    if (std::isnan(value)) {
        return notANumber;
    }
    if (std::isinf(value)) {
        return 0;
    }
    return std::clamp(value, 0.0, 1.0);
}

// Nearest integer to c * 255, halves away from zero.
long byteOf(double component) {
    return std::lround(component * 255);
}

std::string twoHexDigits(long value) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

std::string integerText(long value) {
    return NumberFormat::integer(value);
}

double linearized(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

// NaN turns a colour channel into 0 but alpha into 1, so an undefined alpha means opaque.
ColorValue::ColorValue(double r, double g, double b, double a)
    : red(clampedComponent(r, 0)), green(clampedComponent(g, 0)), blue(clampedComponent(b, 0)),
      alpha(clampedComponent(a, 1)) {}

std::optional<ColorValue> ColorValue::parseHex(std::string_view text) {
    std::string_view t = Text::trimmed(text);
    if (t.starts_with("#")) {
        t.remove_prefix(1);
    }
    // Only ASCII hex digits; each is one byte, so the byte count is the character count.
    if (t.size() != 3 && t.size() != 4 && t.size() != 6 && t.size() != 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : t) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Short forms double each digit: "#F80" becomes FF8800, and the missing alpha is then
        // filled in to give FF8800FF.
        const int copies = t.size() <= 4 ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
    }
    const std::size_t digits = t.size() <= 4 ? t.size() * 2 : t.size();
    if (digits == 6) {
        value = (value << 8) | 0xFF;
    }
    const auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255; };
    return ColorValue(byte(24), byte(16), byte(8), byte(0));
}

std::optional<ColorValue> ColorValue::fromCss(std::string_view text) {
    const auto hexText = TextDetector::colorHex(text);
    if (!hexText) {
        return std::nullopt;
    }
    return parseHex(*hexText);
}

std::string ColorValue::decimalText(double value, int places) {
    // printf's "%.*f" rounding (of the binary value, ties to even), without its locale.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::max(places, 0));
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // Zeros are cut only after a decimal point, or "100" would shrink to "1". "0.50" becomes "0.5"
    // and "1.000" becomes "1".
    if (text.find('.') != std::string::npos) {
        while (text.ends_with('0')) {
            text.pop_back();
        }
        if (text.ends_with('.')) {
            text.pop_back();
        }
    }
    // A tiny negative value rounds to "-0.00", which the trimming above turns into "-0".
    if (text == "-0") {
        text = "0";
    }
    return text;
}

namespace {

// Judged after rounding to a byte: an alpha of 0.999 gives 254.7, rounds to 255 and is left out of
// the text.
bool isOpaque(const ColorValue& c) {
    return byteOf(c.alpha) == 255;
}

} // namespace

std::string ColorValue::hex() const {
    std::string out = "#" + twoHexDigits(byteOf(red)) + twoHexDigits(byteOf(green)) + twoHexDigits(byteOf(blue));
    if (!isOpaque(*this)) {
        out += twoHexDigits(byteOf(alpha));
    }
    return out;
}

std::string ColorValue::rgb() const {
    const std::string channels =
        integerText(byteOf(red)) + ", " + integerText(byteOf(green)) + ", " + integerText(byteOf(blue));
    if (isOpaque(*this)) {
        return "rgb(" + channels + ")";
    }
    return "rgba(" + channels + ", " + decimalText(alpha, 2) + ")";
}

std::string ColorValue::hsl() const {
    const HSLComponents c = hslComponents();
    // A hue of 359.6 rounds to 360, which the remainder brings back to 0.
    const long h = std::lround(c.hue) % 360;
    const std::string body = integerText(h) + ", " + integerText(std::lround(c.saturation * 100)) + "%, " +
                             integerText(std::lround(c.lightness * 100)) + "%";
    if (isOpaque(*this)) {
        return "hsl(" + body + ")";
    }
    return "hsla(" + body + ", " + decimalText(alpha, 2) + ")";
}

std::string ColorValue::swiftUI() const {
    std::string out = "Color(red: " + decimalText(red, 3) + ", green: " + decimalText(green, 3) +
                      ", blue: " + decimalText(blue, 3);
    if (!isOpaque(*this)) {
        out += ", opacity: " + decimalText(alpha, 3);
    }
    return out + ")";
}

// Writes alpha even for an opaque colour, unlike swiftUI().
std::string ColorValue::nsColor() const {
    return "NSColor(srgbRed: " + decimalText(red, 3) + ", green: " + decimalText(green, 3) +
           ", blue: " + decimalText(blue, 3) + ", alpha: " + decimalText(alpha, 3) + ")";
}

std::string ColorValue::cssVariable() const {
    return "--color: " + hex() + ";";
}

std::array<ColorValue::Format, 6> ColorValue::formats() const {
    return {{{"HEX", hex()},
             {"RGB", rgb()},
             {"HSL", hsl()},
             {"SwiftUI", swiftUI()},
             {"NSColor", nsColor()},
             {"CSS", cssVariable()}}};
}

// Red 1, green 0.5 and blue 0 give lightness 0.5, saturation 1 and hue 0.5 * 60 = 30.
ColorValue::HSLComponents ColorValue::hslComponents() const {
    const double maxC = std::max({red, green, blue});
    const double minC = std::min({red, green, blue});
    const double l = (maxC + minC) * 0.5;
    const double d = maxC - minC;
    // Greys have no hue, and the divisions by d below would fail for them.
    if (!(d > 0)) {
        return {0, 0, l};
    }
    const double s = std::min(1.0, d / (1 - std::abs(2 * l - 1)));
    double h = 0;
    if (maxC == red) {
        // Adding 6 keeps the hue from going negative: red 1, green 0 and blue 0.5 give -0.5 + 6 =
        // 5.5, or 330 degrees.
        h = (green - blue) / d + (green < blue ? 6 : 0);
    } else if (maxC == green) {
        h = (blue - red) / d + 2;
    } else {
        h = (red - green) / d + 4;
    }
    return {h * 60, s, l};
}

double ColorValue::relativeLuminance() const {
    return 0.2126 * linearized(red) + 0.7152 * linearized(green) + 0.0722 * linearized(blue);
}

double ColorValue::contrastRatio(const ColorValue& other) const {
    const double a = relativeLuminance();
    const double b = other.relativeLuminance();
    // The lighter colour goes on top, so the order of the two does not matter and the result runs
    // from 1 to 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool ColorValue::prefersDarkText() const {
    const double l = relativeLuminance();
    // Compares the contrast against black with that against white. They meet at a luminance of
    // about 0.179, and a tie goes to dark text.
    return (l + 0.05) / 0.05 >= (1 + 0.05) / (l + 0.05);
}

} // namespace orvel
