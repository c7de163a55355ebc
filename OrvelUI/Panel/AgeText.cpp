/*
 * Turns a date into short localized text whose detail depends on its distance from now. ageText
 * picks a style from the calendar's day count, and both it and shortTimeText pass through
 * formatted, which gets a formatter for the locale, time zone and style from a per-thread cache.
 * Failures along the way end as an empty string.
 */
#include "OrvelUI/Panel/AgeText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace orvel {
namespace {

// The skeleton names only the wanted fields; the generator turns it into the order and punctuation
// usual for the locale. Returns null when ICU reports an error.
std::unique_ptr<icu::DateFormat> skeletonFormat(const icu::Locale& locale, const char16_t* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    // ICU calls do nothing once the status holds an error, so this one check covers both the
    // pattern and the formatter.
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

enum class Style { time, weekdayTime, monthDay };

// Making a formatter costs far more than formatting with it (the pattern generator loads the
// locale's data), and rows format an age on every paint: each thread keeps the few it made.
icu::DateFormat* formatFor(std::string_view localeID, const std::string& zone, Style style) {
    using Key = std::tuple<std::string, std::string, Style>;
    // Separate maps also keep threads from sharing a formatter, which ICU's date formats don't
    // support without locking.
    thread_local std::map<Key, std::unique_ptr<icu::DateFormat>> made;
    Key key{std::string(localeID), zone, style};
    // A formatter that couldn't be made is stored as null and found here too, so the failed work
    // isn't repeated.
    if (const auto found = made.find(key); found != made.end()) {
        return found->second.get();
    }
    const icu::Locale locale(std::string(localeID).c_str());
    std::unique_ptr<icu::DateFormat> format;
    switch (style) {
    case Style::time: format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)); break;
    case Style::weekdayTime: format = skeletonFormat(locale, u"EEEjmm"); break;
    case Style::monthDay: format = skeletonFormat(locale, u"MMMd"); break;
    }
    if (format) {
        // The formatter takes ownership of the new time zone object.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    // At 32 entries the whole map is emptied, which destroys its formatters. A returned pointer
    // may therefore be used only until the next call on the same thread.
    if (made.size() >= 32) {
        made.clear();
    }
    return made.emplace(std::move(key), std::move(format)).first->second.get();
}

} // namespace

std::string ageText(Date date, Date now) {
    return ageText(date, now, Calendar::current(), icu::Locale::getDefault().getName());
}

namespace {

std::string formatted(Date date, const Calendar& calendar, std::string_view localeID, Style style) {
    // Infinite or NaN times have no calendar date, so they give an empty string.
    if (!std::isfinite(date.unixSeconds())) {
        return {};
    }
    const std::string locale = localeID.empty() ? std::string(icu::Locale::getDefault().getName()) : std::string(localeID);
    icu::DateFormat* format = formatFor(locale, std::string(calendar.timeZoneID()), style);
    if (format == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    // ICU counts in milliseconds: 1.5 seconds becomes 1500.
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string ageText(Date date, Date now, const Calendar& calendar, std::string_view localeID) {
    const std::optional<std::int64_t> days = calendar.daysBetween(date, now);
    // Counts of 0 and 1 give the time, 3 gives weekday and time, 7 gives month and day. Without a
    // count the last form is used as well.
    const Style style = days && (*days == 0 || *days == 1) ? Style::time
                        : days && *days < 7                 ? Style::weekdayTime
                                                            : Style::monthDay;
    return formatted(date, calendar, localeID, style);
}

std::string shortTimeText(Date date, const Calendar& calendar, std::string_view localeID) {
    return formatted(date, calendar, localeID, Style::time);
}

} // namespace orvel
