/*
 * Pins down how dates pass between ISO 8601 text, seconds since the start of 2001 and the system
 * clock's time points. One table drives parsing and printing in both directions, and a second
 * lists text the parser must refuse with nullopt. The remaining tests cover the edges: fractions,
 * years outside 0 to 9999, NaN, and values too large for the clock.
 */
#include "OrvelCore/Base/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace orvel {
namespace {

struct ParseCase {
    std::string_view text;
    double seconds;              // since 2001-01-01T00:00:00Z
    std::string_view canonical;  // iso8601(fractional) of the parsed date
    bool fractional = false;
};

// Zone offsets are subtracted to reach UTC, and the day may change with them: 00:07:09+11:00 on 6
// March is 13:07:09Z on 5 March. A negative offset adds, so 14:07:09-0530 becomes 19:37:09Z.
const ParseCase parseCases[] = {
    {"2001-01-01T00:00:00Z", 0, "2001-01-01T00:00:00Z"},
    {"1970-01-01T00:00:00Z", -978307200, "1970-01-01T00:00:00Z"},
    {"1969-12-31T23:59:59Z", -978307201, "1969-12-31T23:59:59Z"},
    {"2024-02-29T12:34:56Z", 730902896, "2024-02-29T12:34:56Z"},
    {"2000-02-29T00:00:00Z", -26524800, "2000-02-29T00:00:00Z"},
    {"2024-03-05T14:07:09+01:00", 731336829, "2024-03-05T13:07:09Z"},
    {"2024-03-05T14:07:09-0530", 731360229, "2024-03-05T19:37:09Z"},
    {"2024-03-06T00:07:09+11:00", 731336829, "2024-03-05T13:07:09Z"},
    {"0000-01-01T00:00:00Z", -63145526400, "0000-01-01T00:00:00Z"},
    {"9999-12-31T23:59:59Z", 252423993599, "9999-12-31T23:59:59Z"},
    {"2024-03-05T13:07:09.123Z", 731336829.123, "2024-03-05T13:07:09.123Z", true},
    {"2024-03-05T13:07:09.5Z", 731336829.5, "2024-03-05T13:07:09.500Z", true},
    {"2000-12-31T23:59:59.999999999Z", -1e-9, "2001-01-01T00:00:00.000Z", true},
};

TEST(Date, Iso8601RoundTrip) {
    for (const auto& c : parseCases) {
        const auto date = Date::fromIso8601(c.text);
        ASSERT_TRUE(date) << c.text;
        // Fractions need the tolerance, as doubles near 731336829 lie about 1.2e-7 apart.
        EXPECT_NEAR(date->secondsSinceReferenceDate, c.seconds, 1e-6) << c.text;
        EXPECT_EQ(date->iso8601(c.fractional), c.canonical) << c.text;
        // Both sides start from printed text, not from the first date, because printing keeps
        // milliseconds at most: -1e-9 prints as 00:00:00.000Z and reads back as 0.
        EXPECT_EQ(Date::fromIso8601(c.canonical), Date::fromIso8601(date->iso8601(c.fractional)));
    }
}

TEST(Date, Iso8601RejectsMalformedText) {
    // The format is strict: fixed field widths, capital T and Z, a required zone, one to nine
    // fraction digits after a point, and nothing before or after. Dates must exist in the
    // calendar, so 1900-02-29 fails while 2000-02-29 parses above, and a leap second is refused.
    const std::string_view rejected[] = {
        "",
        "2024-03-05",
        "2024-03-05T14:07:09",
        "2024-3-05T14:07:09Z",
        "2024-03-05 14:07:09Z",
        "2024-03-05t14:07:09z",
        "24-03-05T14:07:09Z",
        "+2024-03-05T14:07:09Z",
        " 2024-03-05T14:07:09Z",
        "2024-03-05T14:07:09Z ",
        "2024-03-05T14:07:09Zx",
        "2024-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-03-05T24:00:00Z",
        "2024-03-05T23:60:00Z",
        "2024-03-05T23:59:60Z",
        "2024-03-05T14:07Z",
        "2024-03-05T14:07:09.Z",
        "2024-03-05T14:07:09.1234567890Z",
        "2024-03-05T14:07:09,5Z",
        "2024-03-05T14:07:09+01",
        "2024-03-05T14:07:09+1:00",
        "2024-03-05T14:07:09+01:0",
        "2024-03-05T14:07:09+24:00",
        "2024-03-05T14:07:09+01:60",
        "2024-03-05T14:07:09+01:00:00",
        "\uFF12\uFF10\uFF12\uFF14-03-05T14:07:09Z", // full-width digits
    };
    for (auto text : rejected) {
        EXPECT_EQ(Date::fromIso8601(text), std::nullopt) << text;
    }
}

TEST(Date, Iso8601CutsWholeSecondsAndClampsTheYear) {
    struct Case {
        double seconds;
        std::string_view whole, fractional;
    };
    // Whole seconds are cut downwards, also below zero, so -0.5 falls in the last second of 2000.
    // With a fraction the value is rounded to milliseconds, which carries 0.9999 up to 1.000. NaN
    // prints as the reference date.
    const Case cases[] = {
        {0.9999, "2001-01-01T00:00:00Z", "2001-01-01T00:00:01.000Z"},
        {-0.5, "2000-12-31T23:59:59Z", "2000-12-31T23:59:59.500Z"},
        {1e300, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.999Z"},
        {-1e300, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
        {std::numeric_limits<double>::quiet_NaN(), "2001-01-01T00:00:00Z", "2001-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Date{c.seconds}.iso8601(), c.whole) << c.seconds;
        EXPECT_EQ(Date{c.seconds}.iso8601(true), c.fractional) << c.seconds;
    }
}

TEST(Date, TimePointsAndUnixSeconds) {
    using std::chrono::system_clock;
    EXPECT_EQ(Date::fromUnixSeconds(0).timePoint(), system_clock::time_point{});
    EXPECT_EQ(Date::fromTimePoint(system_clock::time_point{}).secondsSinceReferenceDate, -Date::unixEpochOffset);

    const Date date{731336829.123456};
    EXPECT_NEAR(Date::fromTimePoint(date.timePoint()).secondsSinceReferenceDate, date.secondsSinceReferenceDate,
                1e-6);
    // Exact equality works here because both values lie between 2^29 and 2^30, where adding 10 to
    // the double loses nothing.
    EXPECT_EQ(date.addingSeconds(10).secondsSince(date), 10);
    EXPECT_LT(date, date.addingSeconds(0.001));

    // Far-off values saturate instead of overflowing the clock's ticks.
    EXPECT_EQ(Date{1e300}.timePoint(), system_clock::time_point::max());
    EXPECT_EQ(Date{-1e300}.timePoint(), system_clock::time_point::min());
}

TEST(Date, SystemClockReadsTheCurrentTime) {
    const Date before = Date::now();
    const Date reading = Clock::system().now();
    const Date after = Date::now();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
    // The bracket above would also hold if both clocks counted from the same wrong epoch; a fixed
    // past date rules that out.
    EXPECT_GT(reading, *Date::fromIso8601("2024-01-01T00:00:00Z"));
}

} // namespace
} // namespace orvel
