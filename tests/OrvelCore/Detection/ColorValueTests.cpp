/*
 * Covers how ColorValue reads colours, clamps them, renders them as text and computes contrast.
 * Text takes one of two ways in: fromHex reads plain hex forms itself, while fromCss also takes
 * the notations TextDetector understands. The two classes must agree, so one test feeds the
 * detector's output back into fromHex. The last test repeats renderings and detection under a
 * locale with a decimal comma, since the output must keep its decimal point there.
 */
#include "OrvelCore/Detection/ColorValue.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace orvel {
namespace {

// An empty bytes member means that the parser must refuse the input.
struct HexCase {
    std::string_view input;
    std::optional<std::array<int, 4>> bytes;  // r, g, b, a
};

TEST(ColorValue, ParsesHexForms) {
    // Short forms double each digit, so the 8 in "#0008" becomes alpha 0x88, or 136. Alpha is the
    // last component, the "#" is optional and white space around the text is ignored. A "0x"
    // prefix is refused here, though fromCss accepts it.
    const HexCase cases[] = {
        {"#FFF", std::array{255, 255, 255, 255}},
        {"fff", std::array{255, 255, 255, 255}},
        {"  #ffffff\n", std::array{255, 255, 255, 255}},
        {"#0008", std::array{0, 0, 0, 0x88}},
        {"#ff880080", std::array{0xFF, 0x88, 0, 0x80}},
        {"##fff", std::nullopt},
        {"#ff880", std::nullopt},
        {"#ff8800ff00", std::nullopt},
        {"", std::nullopt},
        {"0xff8800", std::nullopt},
        {"#ggg", std::nullopt},
        {"#ｆｆｆ", std::nullopt},  // full-width digits: the detector converts them, the parser does not read them
    };
    for (const auto& c : cases) {
        const auto color = ColorValue::fromHex(c.input);
        // Both sides must agree on presence before the expected bytes are dereferenced below.
        ASSERT_EQ(color.has_value(), c.bytes.has_value()) << c.input;
        if (color) {
            const auto [r, g, b, a] = *c.bytes;
            EXPECT_EQ(*color, ColorValue(r / 255.0, g / 255.0, b / 255.0, a / 255.0)) << c.input;
        }
    }
}

TEST(ColorValue, CssFormsGoThroughTheDetector) {
    EXPECT_EQ(ColorValue::fromCss("0xff8800")->hex(), "#FF8800");
    // 50% of 255 is 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(ColorValue::fromCss("rgb(255 0 0 / 50%)")->hex(), "#FF000080");
    EXPECT_EQ(ColorValue::fromCss("#ｆｆ８８００")->hex(), "#FF8800");
    EXPECT_FALSE(ColorValue::fromCss("cmyk(0, 0, 0, 1)"));
}

TEST(ColorValue, RendersSixFormats) {
    using Formats = std::array<ColorValue::Format, 6>;
    // The byte 0x80 is 128 / 255 = 0.50196. It prints as 0.502 with three places in the SwiftUI
    // and NSColor forms, but as 0.5 with two places in the CSS alpha. An opaque colour drops its
    // alpha from every format except NSColor, which writes "alpha: 1". The comparison covers the
    // labels and their order as well.
    const std::pair<std::string_view, Formats> cases[] = {
        {"#FF8000",
         {{{"HEX", "#FF8000"},
           {"RGB", "rgb(255, 128, 0)"},
           {"HSL", "hsl(30, 100%, 50%)"},
           {"SwiftUI", "Color(red: 1, green: 0.502, blue: 0)"},
           {"NSColor", "NSColor(srgbRed: 1, green: 0.502, blue: 0, alpha: 1)"},
           {"CSS", "--color: #FF8000;"}}}},
        {"#FF800080",
         {{{"HEX", "#FF800080"},
           {"RGB", "rgba(255, 128, 0, 0.5)"},
           {"HSL", "hsla(30, 100%, 50%, 0.5)"},
           {"SwiftUI", "Color(red: 1, green: 0.502, blue: 0, opacity: 0.502)"},
           {"NSColor", "NSColor(srgbRed: 1, green: 0.502, blue: 0, alpha: 0.502)"},
           {"CSS", "--color: #FF800080;"}}}},
    };
    for (const auto& [hex, formats] : cases) {
        EXPECT_EQ(ColorValue::fromHex(hex)->formats(), formats) << hex;
    }
    EXPECT_EQ(ColorValue::fromHex("#ff8800")->hex(), "#FF8800");
}

TEST(ColorValue, OpacityFollowsTheAlphaByte) {
    // Opacity is decided after rounding to a byte: 0.999 * 255 = 254.7 gives 255, so no alpha is
    // written.
    const ColorValue nearlyOpaque(1, 0, 0, 0.999);
    EXPECT_EQ(nearlyOpaque.hex(), "#FF0000");
    EXPECT_EQ(nearlyOpaque.rgb(), "rgb(255, 0, 0)");
    EXPECT_EQ(nearlyOpaque.swiftUI(), "Color(red: 1, green: 0, blue: 0)");

    // 0.998 * 255 = 254.5, slightly below the half, gives 254, or 0xFE. The colour is therefore
    // not opaque and keeps the rgba and hsla forms, even though its alpha prints as 1 with two
    // places.
    const ColorValue alpha254(1, 0, 0, 0.998);
    EXPECT_EQ(alpha254.hex(), "#FF0000FE");
    EXPECT_EQ(alpha254.rgb(), "rgba(255, 0, 0, 1)");
    EXPECT_EQ(alpha254.hsl(), "hsla(0, 100%, 50%, 1)");
}

TEST(ColorValue, HslText) {
    // For "#336699" the components are 0.2, 0.4 and 0.6: lightness (0.6 + 0.2) / 2 = 40%,
    // saturation 0.4 / 0.8 = 50%, hue 60 * (4 - 0.2 / 0.4) = 210. Greys have no hue and show 0.
    const std::pair<ColorValue, std::string_view> cases[] = {
        {{1, 0, 0, 1}, "hsl(0, 100%, 50%)"},
        {{0.5, 0.5, 0.5, 1}, "hsl(0, 0%, 50%)"},
        {{1, 1, 1, 1}, "hsl(0, 0%, 100%)"},
        {{1, 0, 0.0001, 1}, "hsl(0, 100%, 50%)"},  // hue 359.99 rounds to 360, shown as 0
        {*ColorValue::fromHex("#336699"), "hsl(210, 50%, 40%)"},
    };
    for (const auto& [color, text] : cases) {
        EXPECT_EQ(color.hsl(), text);
    }
}

TEST(ColorValue, ConstructorClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values go to the nearer bound, 1.5 to 1 and -0.2 to 0. NaN depends on the component:
    // blue becomes 0, alpha becomes 1.
    EXPECT_EQ(ColorValue(1.5, -0.2, nan, nan), ColorValue(1, 0, 0, 1));
    EXPECT_EQ(ColorValue(inf, -inf, 0.25, inf), ColorValue(0, 0, 0.25, 0));
}

TEST(ColorValue, DecimalText) {
    // The second number is a maximum of decimal places: trailing zeros are dropped, and a value
    // that rounds to zero loses its minus sign. 12.5 and 0.125 are exact in binary, so they are
    // true ties, and they go to the even digit.
    const std::tuple<double, int, std::string_view> cases[] = {
        {1, 3, "1"}, {0.5, 3, "0.5"}, {0.533333, 3, "0.533"}, {-0.0001, 3, "0"}, {0.998, 2, "1"}, {12.5, 0, "12"}, {0.125, 2, "0.12"},
    };
    for (const auto& [value, places, text] : cases) {
        EXPECT_EQ(ColorValue::decimalText(value, places), text) << value << " " << places;
    }
}

TEST(ColorValue, LuminanceContrastAndTextColour) {
    const ColorValue white(1, 1, 1, 1);
    const ColorValue black(0, 0, 0, 1);
    EXPECT_DOUBLE_EQ(white.relativeLuminance(), 1);
    EXPECT_DOUBLE_EQ(black.relativeLuminance(), 0);
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, with the lighter colour on top whichever side
    // makes the call.
    EXPECT_DOUBLE_EQ(white.contrastRatio(black), 21);
    EXPECT_DOUBLE_EQ(black.contrastRatio(white), 21);
    EXPECT_DOUBLE_EQ(white.contrastRatio(white), 1);

    EXPECT_TRUE(white.prefersDarkText());
    // The switch lies between two neighbouring greys. On "#767676" black text has a contrast of
    // about 4.62 against 4.54 for white; on "#757575" it is about 4.56 against 4.61.
    EXPECT_TRUE(ColorValue::fromHex("#767676")->prefersDarkText());
    EXPECT_FALSE(ColorValue::fromHex("#757575")->prefersDarkText());
    EXPECT_FALSE(black.prefersDarkText());
}

// Every colour text the detector yields reads back as a colour.
TEST(ColorValue, DetectedColoursAlwaysParse) {
    const std::string_view inputs[] = {"#abc", "#ＡＢＣ", "＃abc", "#ａｂｃｄ", "0xＦＦ８０００", "rgb(1,2,3)",
                                       "hsla(200deg, 50%, 50%, 0.3)", "#A\u0301BC"};
    for (const auto input : inputs) {
        // Inputs the detector refuses are passed over, because the rule concerns only the texts it
        // yields.
        if (const auto hex = TextDetector::colorHex(input)) {
            EXPECT_TRUE(ColorValue::fromHex(*hex)) << input << " -> " << *hex;
        }
    }
}


TEST(ColorValue, RenderingsIgnoreTheProcessLocale) {
    const test::ScopedLocale german("de_DE.UTF-8");
    if (!german.active()) {
        GTEST_SKIP() << "no German locale on this machine";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Proves that C formatting really writes a comma now. Without this the checks below could pass
    // under an ordinary locale and show nothing.
    ASSERT_STREQ(probe, "0,5");

    const auto color = ColorValue::fromHex("#FF800080");
    EXPECT_EQ(color->rgb(), "rgba(255, 128, 0, 0.5)");
    EXPECT_EQ(color->hsl(), "hsla(30, 100%, 50%, 0.5)");
    EXPECT_EQ(color->swiftUI(), "Color(red: 1, green: 0.502, blue: 0, opacity: 0.502)");
    EXPECT_EQ(color->nsColor(), "NSColor(srgbRed: 1, green: 0.502, blue: 0, alpha: 0.502)");
    EXPECT_EQ(ColorValue::decimalText(0.533333, 3), "0.533");
    // These two go the other way and read numbers: a parser that follows the locale would stop at
    // the point in "0.5".
    EXPECT_EQ(TextDetector::colorHex("rgba(0, 0, 0, 0.5)"), "#00000080");
    EXPECT_EQ(TextDetector::colorHex("hsl(120, 100%, 50%)"), "#00FF00");
}

} // namespace
} // namespace orvel
