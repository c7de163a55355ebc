#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// A moment in time as seconds since 2001-01-01 00:00:00 UTC, the form the store keeps.
struct Date {
    double secondsSinceReferenceDate = 0;

    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixEpochOffset = 978307200;

    static Date now();
    static Date fromUnixSeconds(double seconds) { return {seconds - unixEpochOffset}; }
    static Date fromTimePoint(std::chrono::system_clock::time_point point);

    double unixSeconds() const { return secondsSinceReferenceDate + unixEpochOffset; }
    std::chrono::system_clock::time_point timePoint() const;

    Date addingSeconds(double seconds) const { return {secondsSinceReferenceDate + seconds}; }
    double secondsSince(Date other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }

    // ISO 8601 in UTC: "2024-03-05T14:07:09Z"; with fractional seconds, ".123" before the Z.
    // Whole seconds are cut off, milliseconds rounded; dates outside years 0000-9999 are
    // clamped to them and a non-finite value reads as the reference date.
    std::string iso8601(bool fractionalSeconds = false) const;
    // Reads "YYYY-MM-DDTHH:MM:SS[.f](Z|+HH:MM|-HH:MM|+HHMM|-HHMM)" with 1 to 9 fraction digits
    // and real calendar dates; nullopt for anything else.
    static std::optional<Date> fromIso8601(std::string_view text);

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

// The current time, injectable so tests can hold it still.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;

    static const Clock& system();
};

} // namespace orvel
