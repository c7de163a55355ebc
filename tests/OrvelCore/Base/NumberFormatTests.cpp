/*
 * Checks that numbers become the same text everywhere: rounded to a digit count, in the shortest
 * form that reads back to the same double, as 64-bit integers, and under a foreign process locale.
 * One table drives both rounding functions with the same inputs, so the two differ just in
 * trailing zeros. The locale test formats a fixed set of samples, switches the locale and formats
 * them again, and the two lists must match.
 */
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One input with the two texts expected for it. decimal drops trailing zeros and fixed keeps them,
// so 12.5 at 2 digits gives "12.5" and "12.50". A digit count below zero acts as 0: 3.14159 at -1
// gives "3".
struct RoundCase {
    double value;
    int digits;
    std::string_view decimal;
    std::string_view fixed;
};

// Rounding works on the shortest decimal form: 1.005 and 2.675 are a hair below their
// halves in binary but round up, as someone reading them expects.
const RoundCase roundCases[] = {
    {12.5, 2, "12.5", "12.50"},
    {12.0, 2, "12", "12.00"},
    {-0.333, 2, "-0.33", "-0.33"},
    {0.125, 2, "0.13", "0.13"},
    {-0.125, 2, "-0.13", "-0.13"},
    {1.005, 2, "1.01", "1.01"},
    {2.675, 2, "2.68", "2.68"},
    {0.998, 2, "1", "1.00"},
    {9.995, 2, "10", "10.00"},
    {99.95, 1, "100", "100.0"},
    {0.5, 0, "1", "1"},
    {-0.5, 0, "-1", "-1"},
    {0.49, 0, "0", "0"},
    {-0.004, 2, "0", "0.00"}, // never "-0"
    {-0.0, 1, "0", "0.0"},
    {123456.789, 0, "123457", "123457"},
    {1e20, 1, "100000000000000000000", "100000000000000000000.0"},
    {1e-10, 3, "0", "0.000"},
    {1.5e-7, 7, "0.0000002", "0.0000002"},
    {3.14159, -1, "3", "3"},
    {nan, 2, "nan", "nan"},
    {-inf, 2, "-inf", "-inf"},
};

// Ties move away from zero on both sides: 0.125 at 2 digits gives 0.13 and -0.125 gives -0.13.
// Comparing text also lets the nan row pass, since nan is not equal to itself as a number.
TEST(NumberFormat, RoundsHalfAwayFromZero) {
    for (const auto& c : roundCases) {
        EXPECT_EQ(NumberFormat::decimal(c.value, c.digits), c.decimal) << c.value << " @" << c.digits;
        EXPECT_EQ(NumberFormat::fixed(c.value, c.digits), c.fixed) << c.value << " @" << c.digits;
    }
}

TEST(NumberFormat, ShortestReadsBackExactly) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {0.1, "0.1"}, {1.5, "1.5"}, {100, "100"}, {-2.25, "-2.25"}, {1e20, "100000000000000000000"},
        {1e-7, "0.0000001"}, {0.1 + 0.2, "0.30000000000000004"}, {-0.0, "0"}, {inf, "inf"}, {nan, "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberFormat::shortest(c.value), c.text) << c.text;
    }
    // These values have long or endless expansions, so they are checked by reading the text back
    // instead of by spelling it out.
    for (double value : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                         -123.456e-100, 1.0 / 3}) {
        const std::string text = NumberFormat::shortest(value);
        // A failed parse leaves this 0, which none of the four values equals, so the comparison
        // below catches that too.
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
}

TEST(NumberFormat, Integers) {
    EXPECT_EQ(NumberFormat::integer(0), "0");
    EXPECT_EQ(NumberFormat::integer(-1234567), "-1234567");
    // The minimum has no positive counterpart in 64 bits, so a formatter that negated first would
    // overflow here.
    EXPECT_EQ(NumberFormat::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(NumberFormat::integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

// Takes one text from each path where a locale could bring in a decimal comma or digit grouping.
// The date counts seconds from the start of 2001 in UTC, and its .25 comes out as ".250".
std::vector<std::string> sampleTexts() {
    return {NumberFormat::integer(1234567),        NumberFormat::shortest(1234.5),
            NumberFormat::decimal(-1234.567, 2),   NumberFormat::fixed(0.5, 3),
            Date{731336829.25}.iso8601(true)};
}

// Sets the process locale (C and C++) for one scope and restores "C" after.

TEST(NumberFormat, TextIgnoresTheProcessLocale) {
    const auto before = sampleTexts();
    EXPECT_EQ(before, (std::vector<std::string>{"1234567", "1234.5", "-1234.57", "0.500",
                                                "2024-03-05T13:07:09.250Z"}));
    // Stays in force to the end of the test, so the second set of samples is taken under it.
    // Without the locale the test is skipped, since a pass would prove nothing.
    test::ScopedLocale german("de_DE.UTF-8");
    if (!german.active()) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/deps.sh generates it)";
    }
    // The locale really is in force: the C library now writes a decimal comma.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5");
    EXPECT_EQ(sampleTexts(), before);
}

} // namespace
} // namespace orvel
