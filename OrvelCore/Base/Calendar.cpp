/*
 * Does day, month and year arithmetic in one time zone and calendar system through ICU. The
 * Calendar methods follow one path: turn the Date into milliseconds, clone the shared prototype,
 * let a CalendarIcu function work on the clone, and convert its answer. The prototype is set up
 * once and afterwards only read or cloned. Times out of range and ICU errors end in nullopt rather
 * than a wrong date.
 */
#include "OrvelCore/Base/Calendar.h"

#include "OrvelCore/Base/CalendarIcu.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>

namespace orvel {

// Shared between copies of a Calendar through a pointer to const. The two names are kept as UTF-8
// text so that the accessors can return references.
struct Calendar::Prototype {
    std::unique_ptr<const icu::Calendar> calendar;
    std::string timeZoneID;
    std::string identifier;
};

namespace {

// ECMAScript's date range (about 273,000 years either side of 1970), well inside ICU's own.
constexpr double maxMillis = 8.64e15;

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::shared_ptr<const Calendar::Prototype> makePrototype(icu::TimeZone* zone, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone, so callers must hand over one that nobody else
    // will delete.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status) || !calendar)
        return nullptr;
    // A repeated midnight (clocks set back at 00:00) starts the day at its first occurrence.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    icu::UnicodeString zoneID;
    calendar->getTimeZone().getID(zoneID);
    auto prototype = std::make_shared<Calendar::Prototype>();
    prototype->timeZoneID = toUtf8(zoneID);
    // Both names are read back from the finished calendar, so they tell what ICU really built;
    // make relies on this to notice a substituted type.
    prototype->identifier = calendar->getType();
    prototype->calendar = std::move(calendar);
    return prototype;
}

} // namespace

std::optional<Calendar> Calendar::make(std::string_view timeZoneID, std::string_view identifier) {
    const auto zoneName =
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneID.data(), int32_t(timeZoneID.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneName));
    // ICU answers a name it does not know with its unknown zone, which behaves like GMT, and not
    // with null.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return std::nullopt;
    // A locale made of this keyword alone, such as "@calendar=buddhist", selects the calendar
    // system without a language or region.
    const std::string keyword = "@calendar=" + std::string(identifier);
    const icu::Locale locale(keyword.c_str());
    auto prototype = makePrototype(zone.release(), locale);
    // ICU falls back to gregorian for a type it does not know: that is not the calendar asked for.
    if (!prototype || prototype->identifier != identifier)
        return std::nullopt;
    return Calendar(std::move(prototype));
}

Calendar Calendar::current() {
    // The user's locale decides the calendar system here, so it need not be gregorian, and no type
    // is checked.
    auto prototype = makePrototype(icu::TimeZone::detectHostTimeZone(), icu::Locale::getDefault());
    // getGMT returns a zone that ICU owns, hence the clone for createInstance to adopt.
    if (!prototype)
        prototype = makePrototype(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot());
    return Calendar(std::move(prototype));
}

const std::string& Calendar::timeZoneID() const {
    return prototype_->timeZoneID;
}
const std::string& Calendar::identifier() const {
    return prototype_->identifier;
}

std::optional<Date> Calendar::startOfDay(Date date) const {
    const auto time = CalendarIcu::millis(date);
    if (!time)
        return std::nullopt;
    const auto calendar = CalendarIcu::working(*this);
    const auto start = CalendarIcu::startOfDay(*calendar, *time);
    return start ? std::optional(CalendarIcu::date(*start)) : std::nullopt;
}

std::optional<Date> Calendar::addingDays(std::int64_t days, Date date) const {
    const auto time = CalendarIcu::millis(date);
    if (!time)
        return std::nullopt;
    const auto calendar = CalendarIcu::working(*this);
    const auto moved = CalendarIcu::addingDays(*calendar, days, *time);
    return moved ? std::optional(CalendarIcu::date(*moved)) : std::nullopt;
}

// Counts changes of local date, not spans of 24 hours: from 23:59 to 00:01 the next day is 1, the
// reverse is -1, and two times on one day give 0.
std::optional<std::int64_t> Calendar::daysBetween(Date from, Date to) const {
    const auto a = CalendarIcu::millis(from);
    const auto b = CalendarIcu::millis(to);
    if (!a || !b)
        return std::nullopt;
    const auto calendar = CalendarIcu::working(*this);
    const auto dayA = CalendarIcu::julianDay(*calendar, *a);
    const auto dayB = CalendarIcu::julianDay(*calendar, *b);
    if (!dayA || !dayB)
        return std::nullopt;
    // Widened before subtracting, so that the difference cannot overflow 32 bits.
    return std::int64_t{*dayB} - std::int64_t{*dayA};
}

std::optional<Date> Calendar::startOfMonth(Date date) const {
    const auto time = CalendarIcu::millis(date);
    if (!time)
        return std::nullopt;
    const auto calendar = CalendarIcu::working(*this);
    const auto start = CalendarIcu::startOfMonth(*calendar, *time);
    return start ? std::optional(CalendarIcu::date(*start)) : std::nullopt;
}

std::optional<std::int32_t> Calendar::extendedYear(Date date) const {
    const auto time = CalendarIcu::millis(date);
    if (!time)
        return std::nullopt;
    const auto calendar = CalendarIcu::working(*this);
    return CalendarIcu::extendedYear(*calendar, *time);
}

namespace CalendarIcu {

// Setting, adding and even reading fields change an ICU calendar, so each operation gets a copy of
// its own and the shared prototype stays untouched.
std::unique_ptr<icu::Calendar> working(const Calendar& calendar) {
    return std::unique_ptr<icu::Calendar>(calendar.prototype().calendar->clone());
}

std::optional<UDate> millis(Date date) {
    const double value = date.unixSeconds() * 1000.0;
    // The finite test also catches NaN, which the comparison alone would let through.
    if (!std::isfinite(value) || std::fabs(value) > maxMillis)
        return std::nullopt;
    return value;
}

namespace {

// Works on the date that setTime loaded before it. ICU computes the new time when timeOf asks for
// it, so errors show up there.
void clearTimeOfDay(icu::Calendar& calendar) {
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

std::optional<UDate> timeOf(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    // Checked again on the way out, because a valid start can move out of range: the limit is
    // 100,000,000 days from 1970, and adding 200,000,000 days passes it.
    if (U_FAILURE(status) || !std::isfinite(time) || std::fabs(time) > maxMillis)
        return std::nullopt;
    return time;
}

bool setTime(icu::Calendar& calendar, UDate time) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(time, status);
    return U_SUCCESS(status);
}

std::optional<std::int32_t> field(icu::Calendar& calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t value = calendar.get(which, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return value;
}

} // namespace

// Where the clocks go forward at 00:00 that midnight does not exist, and ICU's default handling
// gives 01:00 as the start of the day.
std::optional<UDate> startOfDay(icu::Calendar& calendar, UDate time) {
    if (!setTime(calendar, time))
        return std::nullopt;
    clearTimeOfDay(calendar);
    return timeOf(calendar);
}

std::optional<UDate> addingDays(icu::Calendar& calendar, std::int64_t days, UDate time) {
    // ICU counts in 32 bits. Without this test 4294967297 days would be cut to 1 and give a
    // plausible but wrong date.
    if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    if (!setTime(calendar, time))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Adding to the date field keeps the local time of day: noon plus one day is noon again, even
    // if the clock change makes that 23 or 25 hours.
    calendar.add(UCAL_DATE, static_cast<std::int32_t>(days), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timeOf(calendar);
}

std::optional<UDate> startOfDayAfter(icu::Calendar& calendar, std::int64_t days, UDate time) {
    const auto start = startOfDay(calendar, time);
    if (!start)
        return std::nullopt;
    const auto moved = addingDays(calendar, days, *start);
    if (!moved)
        return std::nullopt;
    // Needed when the first day starts at 01:00 because its midnight was skipped: adding days
    // keeps 01:00, while the day reached usually starts at 00:00.
    return startOfDay(calendar, *moved);
}

std::optional<std::int32_t> julianDay(icu::Calendar& calendar, UDate time) {
    if (!setTime(calendar, time))
        return std::nullopt;
    // ICU numbers days by local date in the calendar's zone, so the number changes at local
    // midnight.
    return field(calendar, UCAL_JULIAN_DAY);
}

std::optional<UDate> startOfMonth(icu::Calendar& calendar, UDate time) {
    if (!setTime(calendar, time))
        return std::nullopt;
    // Month and year stay as setTime left them: 17 May 14:30 becomes 1 May 00:00.
    calendar.set(UCAL_DATE, 1);
    clearTimeOfDay(calendar);
    return timeOf(calendar);
}

std::optional<std::int32_t> extendedYear(icu::Calendar& calendar, UDate time) {
    if (!setTime(calendar, time))
        return std::nullopt;
    // This year runs through the eras without a break: in the gregorian calendar 1 BC is 0 and 2
    // BC is -1.
    return field(calendar, UCAL_EXTENDED_YEAR);
}

} // namespace CalendarIcu

} // namespace orvel
