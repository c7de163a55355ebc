#pragma once

// ICU access for the calendar's own users inside OrvelCore. Include only from .cpp files.

#include "OrvelCore/Base/Calendar.h"

#include <unicode/calendar.h>

#include <memory>
#include <optional>

namespace orvel::CalendarIcu {

// A mutable clone of the calendar's prototype, for one thread's run of operations.
std::unique_ptr<icu::Calendar> working(const Calendar& calendar);

// ICU milliseconds for a date, or nullopt outside the range ICU calendars compute.
std::optional<UDate> millis(Date date);
inline Date date(UDate millis) {
    return Date::fromUnixSeconds(millis / 1000.0);
}

// The operations of Calendar on a working calendar; each sets the calendar's time first.
std::optional<UDate> startOfDay(icu::Calendar& calendar, UDate time);
std::optional<UDate> addingDays(icu::Calendar& calendar, std::int64_t days, UDate time);
// The start of the day `days` calendar days after the one holding `time`. Not the same as
// adding days to a day start: where a daylight-saving change skips midnight, that day starts
// at 01:00, and one day later is 01:00 of a day that began an hour before.
std::optional<UDate> startOfDayAfter(icu::Calendar& calendar, std::int64_t days, UDate time);
std::optional<std::int32_t> julianDay(icu::Calendar& calendar, UDate time);
std::optional<UDate> startOfMonth(icu::Calendar& calendar, UDate time);
std::optional<std::int32_t> extendedYear(icu::Calendar& calendar, UDate time);

} // namespace orvel::CalendarIcu
