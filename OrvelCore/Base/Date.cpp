/*
 * Converts moments between reference-date seconds, system clock ticks and ISO 8601 text. Both text
 * directions meet in the day-number helpers: formatting splits a count of milliseconds into day,
 * second of day and rest and turns the day into a civil date, while parsing reads fields strictly
 * from left to right, checks them and goes the other way. The epoch shift is done on integers
 * there, so the large offset does not eat into the precision of a fraction.
 */
#include "OrvelCore/Base/Date.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace orvel {
namespace {

constexpr std::int64_t secondsPerDay = 86400;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the range four year digits can show.
constexpr std::int64_t earliestUnixSeconds = -62167219200;
constexpr std::int64_t latestUnixSeconds = 253402300799;

// Rounds towards minus infinity where C++ division rounds towards zero, so moments before 1970
// fall in the right day: floorDiv(-1, 86400) is -1, while -1 / 86400 is 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before a month: 31 for April, 61
    // for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. For that date y is 1969, era
    // 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, working through the same March-based years and 400-year eras.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: for doe 146096 the sum is 145999, which gives year 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Months 10 and 11 of the March-based year are January and February, which is why the returned
    // year goes up by one for them.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month must be 1 to 12, as it indexes the table.
unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// A strict left-to-right reader of fixed-width ASCII fields.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Moves on only when all the characters asked for are digits; a failed read leaves the
    // position where it was, so the caller can try something else there.
    std::optional<int> digits(std::size_t count) {
        if (text_.size() - at_ < count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        at_ += count;
        return value;
    }
    // Steps over the character only on a match, so it serves both for required separators and for
    // asking which of several characters follows.
    bool literal(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool atEnd() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::fromTimePoint(std::chrono::system_clock::now()); }
};

} // namespace

Date Date::now() { return fromTimePoint(std::chrono::system_clock::now()); }

Date Date::fromTimePoint(std::chrono::system_clock::time_point point) {
    // Whole seconds and the rest apart, so the fraction keeps its precision.
    const auto whole = std::chrono::floor<std::chrono::seconds>(point.time_since_epoch());
    // Since the whole seconds were floored, the rest is zero or more even for points before 1970.
    const std::chrono::duration<double> rest = point.time_since_epoch() - whole;
    return {static_cast<double>(whole.count() - static_cast<std::int64_t>(unixEpochOffset)) + rest.count()};
}

std::chrono::system_clock::time_point Date::timePoint() const {
    using Point = std::chrono::system_clock::time_point;
    using Duration = std::chrono::system_clock::duration;
    const double seconds = unixSeconds();
    // Out-of-range values would overflow the clock's integer ticks.
    const double limit = std::chrono::duration<double>(Duration::max()).count();
    // NaN would fail both range comparisons below and reach the rounding, so it is caught first
    // and becomes the Unix epoch.
    if (std::isnan(seconds)) {
        return Point{};
    }
    // The largest tick count may round up when turned into a double, so a value equal to the limit
    // is clamped as well.
    if (seconds >= limit) {
        return Point::max();
    }
    if (seconds <= -limit) {
        return Point::min();
    }
    return Point(std::chrono::round<Duration>(std::chrono::duration<double>(seconds)));
}

std::string Date::iso8601(bool fractionalSeconds) const {
    // Whole reference seconds first: adding the epoch offset before splitting off the
    // fraction would cost precision.
    const double reference = std::isfinite(secondsSinceReferenceDate) ? secondsSinceReferenceDate : 0;
    const double earliest = static_cast<double>(earliestUnixSeconds) - unixEpochOffset;
    const double latest = static_cast<double>(latestUnixSeconds) - unixEpochOffset;
    // The extra 0.999 keeps the milliseconds of the last second of 9999, and is small enough that
    // rounding cannot carry into year 10000.
    const double clamped = std::fmin(std::fmax(reference, earliest), latest + (fractionalSeconds ? 0.999 : 0));
    // Flooring cuts towards the past on both sides of the reference date: -0.5 becomes -1 and
    // prints as 2000-12-31T23:59:59Z.
    std::int64_t millis = fractionalSeconds ? std::llround(clamped * 1000)
                                            : static_cast<std::int64_t>(std::floor(clamped)) * 1000;
    millis += static_cast<std::int64_t>(unixEpochOffset) * 1000;

    // Flooring keeps each remainder non-negative. For -500 ms the second is -1, the day -1 and the
    // second of day 86399, which prints as 1969-12-31T23:59:59.500Z.
    const std::int64_t seconds = floorDiv(millis, 1000);
    const std::int64_t days = floorDiv(seconds, secondsPerDay);
    const std::int64_t secondOfDay = seconds - days * secondsPerDay;
    const Civil date = civilFromDays(days);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                  secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    if (fractionalSeconds) {
        out += fmt::format(".{:03}", millis - seconds * 1000);
    }
    out.push_back('Z');
    return out;
}

std::optional<Date> Date::fromIso8601(std::string_view text) {
    Reader r(text);
    const auto year = r.digits(4);
    if (!year || !r.literal('-')) {
        return std::nullopt;
    }
    const auto month = r.digits(2);
    if (!month || !r.literal('-')) {
        return std::nullopt;
    }
    const auto day = r.digits(2);
    if (!day || !r.literal('T')) {
        return std::nullopt;
    }
    const auto hour = r.digits(2);
    if (!hour || !r.literal(':')) {
        return std::nullopt;
    }
    const auto minute = r.digits(2);
    if (!minute || !r.literal(':')) {
        return std::nullopt;
    }
    const auto second = r.digits(2);
    if (!second) {
        return std::nullopt;
    }
    // The month is tested before daysInMonth uses it. A second of 60 is refused, so leap seconds
    // do not parse.
    if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }

    // Up to nanoseconds; more digits than that are no real precision.
    double fraction = 0;
    if (r.literal('.')) {
        constexpr int maxFractionDigits = 9;
        int count = 0;
        std::int64_t numerator = 0;
        double denominator = 1;
        // Ends at the first character that is not a digit and leaves it for the zone check. The
        // digits gather in an integer and are divided once: ".125" becomes 125 / 1000.
        while (const auto digit = r.digits(1)) {
            if (++count > maxFractionDigits) {
                return std::nullopt;
            }
            numerator = numerator * 10 + *digit;
            denominator *= 10;
        }
        // A dot with no digit after it is refused.
        if (count == 0) {
            return std::nullopt;
        }
        fraction = static_cast<double>(numerator) / denominator;
    }

    std::int64_t offsetSeconds = 0;
    // A zone is required: text that ends after the seconds or fraction fails here.
    if (!r.literal('Z')) {
        int sign = 0;
        if (r.literal('+')) {
            sign = 1;
        } else if (r.literal('-')) {
            sign = -1;
        } else {
            return std::nullopt;
        }
        const auto offsetHours = r.digits(2);
        if (!offsetHours) {
            return std::nullopt;
        }
        // The result is ignored because the colon is optional: "+0130" and "+01:30" read the same.
        r.literal(':');
        const auto offsetMinutes = r.digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) {
            return std::nullopt;
        }
        // The sign is held apart from the hours so that "-00:30" keeps its minus.
        offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    }
    if (!r.atEnd()) {
        return std::nullopt;
    }

    // The offset is subtracted to get UTC: 2001-01-01T02:00:00+02:00 gives 978307200, which is 0
    // seconds from the reference date.
    const std::int64_t unix = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
                                  secondsPerDay +
                              *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    return Date{static_cast<double>(unix - static_cast<std::int64_t>(unixEpochOffset)) + fraction};
}

// The local static is built once, on first use, even with several threads calling, and the
// reference stays valid until the program's static objects are destroyed.
const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}

} // namespace orvel
