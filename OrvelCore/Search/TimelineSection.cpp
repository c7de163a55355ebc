#include "OrvelCore/Search/TimelineSection.h"

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/CalendarIcu.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace orvel {
namespace {

constexpr std::string_view pinnedTitle = "Pinned";
constexpr std::string_view todayTitle = "Today";
constexpr std::string_view yesterdayTitle = "Yesterday";
constexpr std::string_view resultsTitle = "Best matches";

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::Locale localeFor(std::string_view localeID) {
    return icu::Locale(std::string(localeID).c_str());
}

// The date written with a Unicode skeleton in the locale, in the calendar's type and time zone.
std::string formatted(Date date, const char16_t* skeleton, const Calendar& calendar,
                      std::string_view localeID) {
    const auto millis = CalendarIcu::millis(date);
    if (!millis)
        return {};
    const icu::Locale locale = localeFor(localeID);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    formatter.adoptCalendar(CalendarIcu::working(calendar).release());
    formatter.setContext(UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    icu::UnicodeString text;
    formatter.format(*millis, text);
    return toUtf8(text);
}

} // namespace

std::string TimelineSection::title(Date now, const Calendar& calendar, std::string_view localeID) const {
    switch (case_) {
    case Case::pinned: return std::string(pinnedTitle);
    case Case::today: return std::string(todayTitle);
    case Case::yesterday: return std::string(yesterdayTitle);
    case Case::day: return formatted(date_, u"EEEE", calendar, localeID);
    case Case::month: {
        const auto year = calendar.extendedYear(date_);
        const bool thisYear = year && year == calendar.extendedYear(now);
        return formatted(date_, thisYear ? u"MMMM" : u"yMMMM", calendar, localeID);
    }
    case Case::results: return std::string(resultsTitle);
    }
    return {};
}

} // namespace orvel

std::size_t std::hash<orvel::TimelineSection>::operator()(const orvel::TimelineSection& section) const {
    const std::size_t kind = static_cast<std::size_t>(section.kind());
    return kind * 0x9e3779b97f4a7c15ULL ^ std::hash<double>{}(section.date().secondsSinceReferenceDate);
}
