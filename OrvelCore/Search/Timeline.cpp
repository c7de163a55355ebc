#include "OrvelCore/Search/Timeline.h"

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/CalendarIcu.h"

#include <optional>

namespace orvel::Timeline {
namespace {

constexpr std::int64_t daysInWeekSections = 6;

// Places dates with one working calendar. Lists arrive sorted by last use, so most dates fall
// into the day placed just before: that day's bounds are remembered and its section reused.
class DayPlacer {
public:
    DayPlacer(Date now, const Calendar& calendar) : calendar_(CalendarIcu::working(calendar)) {
        if (const auto time = CalendarIcu::millis(now))
            today_ = CalendarIcu::julianDay(*calendar_, *time);
    }

    TimelineSection place(Date date) {
        const auto time = CalendarIcu::millis(date);
        // A day difference the calendar cannot give counts as 0: Today.
        if (!time || !today_)
            return TimelineSection::today();
        if (last_ && last_->from <= *time && *time < last_->to)
            return last_->section;

        const auto day = CalendarIcu::julianDay(*calendar_, *time);
        const auto start = CalendarIcu::startOfDay(*calendar_, *time);
        if (!day || !start)
            return TimelineSection::today();
        const std::int64_t daysBack = std::int64_t{*today_} - *day;
        TimelineSection section = TimelineSection::today();
        if (daysBack == 1) {
            section = TimelineSection::yesterday();
        } else if (daysBack >= 2 && daysBack <= daysInWeekSections) {
            section = TimelineSection::day(CalendarIcu::date(*start));
        } else if (daysBack > daysInWeekSections) {
            const auto month = CalendarIcu::startOfMonth(*calendar_, *time);
            section = TimelineSection::month(CalendarIcu::date(month.value_or(*start)));
        }

        const auto next = CalendarIcu::startOfDayAfter(*calendar_, 1, *start);
        if (next && *start <= *time && *time < *next)
            last_ = Placed{*start, *next, section};
        else
            last_.reset();
        return section;
    }

private:
    struct Placed {
        UDate from;
        UDate to;
        TimelineSection section;
    };
    std::unique_ptr<icu::Calendar> calendar_;
    std::optional<std::int32_t> today_;
    std::optional<Placed> last_;
};

} // namespace

TimelineSection section(Date date, Date now, const Calendar& calendar) {
    return DayPlacer(now, calendar).place(date);
}

std::vector<TimelineGroup> group(std::span<const ClipHeader> headers, Date now, const Calendar& calendar) {
    std::vector<TimelineGroup> groups;
    if (headers.empty())
        return groups;
    DayPlacer placer(now, calendar);
    for (const ClipHeader& header : headers) {
        const TimelineSection section =
            header.isPinned ? TimelineSection::pinned() : placer.place(header.lastUsedAt);
        if (groups.empty() || !(groups.back().section == section))
            groups.push_back({section, {}});
        groups.back().clips.push_back(header);
    }
    return groups;
}

} // namespace orvel::Timeline
