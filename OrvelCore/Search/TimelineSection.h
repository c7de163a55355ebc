#pragma once

#include "OrvelCore/Base/Date.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvel {

class Calendar;

// The heading a group of clips is listed under.
class TimelineSection {
public:
    enum class Case { pinned, today, yesterday, day, month, results };

    static TimelineSection pinned() { return TimelineSection(Case::pinned, {}); }
    static TimelineSection today() { return TimelineSection(Case::today, {}); }
    static TimelineSection yesterday() { return TimelineSection(Case::yesterday, {}); }
    // The start of that day in the grouping calendar.
    static TimelineSection day(Date dayStart) { return TimelineSection(Case::day, dayStart); }
    // The first moment of that month in the grouping calendar.
    static TimelineSection month(Date monthStart) { return TimelineSection(Case::month, monthStart); }
    static TimelineSection results() { return TimelineSection(Case::results, {}); }

    Case kind() const { return case_; }
    // The instant of a day or month section; the reference date for the others.
    Date date() const { return date_; }

    // "Pinned" and "Best matches" are fixed English texts; Today and Yesterday are the locale's
    // relative day names; a day is its full weekday name, a month its full name, with the year
    // when that is not the current year in `calendar`. Formatted in the calendar's time zone.
    std::string title(Date now, const Calendar& calendar, std::string_view localeID) const;

    friend bool operator==(const TimelineSection&, const TimelineSection&) = default;

private:
    TimelineSection(Case kind, Date date) : case_(kind), date_(date) {}
    Case case_;
    Date date_;
};

} // namespace orvel

template <> struct std::hash<orvel::TimelineSection> {
    std::size_t operator()(const orvel::TimelineSection& section) const;
};
