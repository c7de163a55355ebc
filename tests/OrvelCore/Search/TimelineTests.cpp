/*
 * Checks calendar arithmetic in a given time zone and the timeline headings built on it. Calendar
 * finds the starts of days and months and counts days between instants; Timeline uses it to give
 * each date a section relative to a `now`, and to gather neighbouring headers with the same
 * section into groups. Most cases sit right at a midnight or a clock change, where counting in
 * units of 24 hours would give a different day. Times are written with their UTC offset, so each
 * names one instant whatever zone the host uses.
 */
#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Search/Timeline.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of TimelineSection and outside the unnamed one.
void PrintTo(const TimelineSection& section, std::ostream* out) {
    *out << "section " << static_cast<int>(section.kind()) << " " << section.date().iso8601();
}

namespace {

Date at(std::string_view iso) {
    return Date::fromIso8601(iso).value();
}

// Built on the first call and shared by the tests after that; it is const, so no test can change
// it for another.
const Calendar& berlin() {
    static const Calendar calendar = Calendar::make("Europe/Berlin").value();
    return calendar;
}

TEST(Calendar, RejectsUnknownZonesAndTypes) {
    EXPECT_FALSE(Calendar::make("Mars/Olympus_Mons"));
    EXPECT_FALSE(Calendar::make("Europe/Berlin", "martian"));
    EXPECT_EQ(Calendar::make("Europe/Berlin", "japanese")->identifier(), "japanese");
    EXPECT_EQ(berlin().timeZoneID(), "Europe/Berlin");
}

TEST(Calendar, CurrentIsTheHostZone) {
    // Has to be a named variable that lives past the next line: Calendar::current() must run while
    // TZ is set to Tokyo.
    const test::ScopedEnv zone("TZ", "Asia/Tokyo");
    EXPECT_EQ(Calendar::current().timeZoneID(), "Asia/Tokyo");
}

// Days are steps in the calendar, not spans of 86,400 seconds. One day on from midnight on 31
// March is midnight on 1 April, 23 hours later; adding 24 hours would give 01:00.
TEST(Calendar, StepsCalendarDays) {
    // 31 March 2024 has 23 hours in Berlin, 27 October 2024 has 25.
    EXPECT_EQ(berlin().addingDays(1, at("2024-03-31T00:00:00+01:00")), at("2024-04-01T00:00:00+02:00"));
    // Goes back 25 hours. Taking off 24 would stop at 01:00 summer time on 27 October.
    EXPECT_EQ(berlin().addingDays(-1, at("2024-10-28T00:00:00+01:00")), at("2024-10-27T00:00:00+02:00"));
    EXPECT_EQ(berlin().startOfDay(at("2024-03-31T23:30:00+02:00")), at("2024-03-31T00:00:00+01:00"));
    // Only 23 hours and 2 minutes pass between these two instants, yet two midnights lie between
    // them, so the answer is 2.
    EXPECT_EQ(berlin().daysBetween(at("2024-03-30T23:59:00+01:00"), at("2024-04-01T00:01:00+02:00")), 2);
    EXPECT_EQ(berlin().startOfMonth(at("2024-03-31T23:30:00+02:00")), at("2024-03-01T00:00:00+01:00"));
    // An infinite date lies on no day, so the result is empty rather than some arbitrary date.
    EXPECT_FALSE(berlin().startOfDay(Date{std::numeric_limits<double>::infinity()}));
}

struct SectionCase {
    std::string_view date;
    TimelineSection section;
};

TEST(Timeline, PlacesDatesByCalendarDay) {
    // Just after midnight on the day after the spring change: yesterday had only 23 hours.
    const Date now = at("2024-04-01T00:01:00+02:00");
    // Today and yesterday come first, then a section for each day from two to six days back, then
    // months. Seen from 1 April, 26 March is six days back and has its own day, while 25 March is
    // seven back and falls under March. Dates after now count as today.
    const SectionCase cases[] = {
        {"2024-04-01T00:00:00+02:00", TimelineSection::today()},
        {"2024-04-03T09:00:00+02:00", TimelineSection::today()}, // after now
        {"2024-03-31T23:59:00+02:00", TimelineSection::yesterday()},
        {"2024-03-31T00:00:00+01:00", TimelineSection::yesterday()},
        {"2024-03-30T23:59:00+01:00", TimelineSection::day(at("2024-03-30T00:00:00+01:00"))},
        {"2024-03-26T08:00:00+01:00", TimelineSection::day(at("2024-03-26T00:00:00+01:00"))},
        {"2024-03-25T23:59:00+01:00", TimelineSection::month(at("2024-03-01T00:00:00+01:00"))},
        {"2024-02-10T12:00:00+01:00", TimelineSection::month(at("2024-02-01T00:00:00+01:00"))},
        {"2023-04-01T12:00:00+02:00", TimelineSection::month(at("2023-04-01T00:00:00+02:00"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timeline::section(at(c.date), now, berlin()), c.section) << c.date;

    // Across the autumn change (a 25-hour day) and a plain midnight.
    EXPECT_EQ(Timeline::section(at("2024-10-27T00:00:00+02:00"), at("2024-10-28T00:00:00+01:00"), berlin()),
              TimelineSection::yesterday());
    EXPECT_EQ(Timeline::section(at("2024-10-27T23:59:00+01:00"), at("2024-10-28T00:01:00+01:00"), berlin()),
              TimelineSection::yesterday());
    // A date the calendar cannot place counts as today.
    EXPECT_EQ(Timeline::section(Date{std::numeric_limits<double>::quiet_NaN()}, now, berlin()),
              TimelineSection::today());
}

// São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018: that day began at 01:00,
// and the next day at 00:00, 23 hours later.
TEST(Timeline, DayWhoseMidnightIsSkipped) {
    // The second header, at 00:30, tells the right boundary from a wrong one. If the next day were
    // taken to start 24 hours after 01:00, it would start at 01:00 on 5 November, and 00:30 would
    // still fall in the day before.
    const Calendar saoPaulo = Calendar::make("America/Sao_Paulo").value();
    EXPECT_EQ(saoPaulo.startOfDay(at("2018-11-04T12:00:00-02:00")), at("2018-11-04T01:00:00-02:00"));
    ClipHeader early, late;
    early.id = 1;
    early.lastUsedAt = at("2018-11-04T12:00:00-02:00");
    late.id = 2;
    late.lastUsedAt = at("2018-11-05T00:30:00-02:00");
    const auto groups = Timeline::group(std::vector{early, late}, at("2018-11-05T12:00:00-02:00"), saoPaulo);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].section, TimelineSection::yesterday());
    EXPECT_EQ(groups[1].section, TimelineSection::today());
}

struct TitleCase {
    TimelineSection section;
    std::string_view now;
    std::string_view locale;
    std::string_view title;
};

// A month shows its year only when that differs from the year of `now`: March 2024 seen from March
// 2024 is "March", while December 2023 seen from January 2024 carries the year, although it is
// just a month back. January 2023 seen from January 2024 shows that the year decides and not the
// name of the month.
TEST(Timeline, Titles) {
    const std::string_view march = "2024-03-31T12:00:00+02:00";
    const std::string_view january = "2024-01-10T12:00:00+01:00";
    // Midnight in Berlin is still the day before in UTC: the title must come from Berlin's day.
    const Date tuesday = at("2024-03-26T00:00:00+01:00");
    const TitleCase cases[] = {
        {TimelineSection::pinned(), march, "de_DE", "Pinned"},
        {TimelineSection::results(), march, "de_DE", "Best matches"},
        {TimelineSection::today(), march, "en_US", "Today"},
        {TimelineSection::yesterday(), march, "en_US", "Yesterday"},
        // Fixed headings whatever the locale; only days and months are localised.
        {TimelineSection::today(), march, "de_DE", "Today"},
        {TimelineSection::yesterday(), march, "de_DE", "Yesterday"},
        {TimelineSection::day(tuesday), march, "en_US", "Tuesday"},
        {TimelineSection::day(tuesday), march, "de_DE", "Dienstag"},
        {TimelineSection::month(at("2024-03-01T00:00:00+01:00")), march, "en_US", "March"},
        {TimelineSection::month(at("2023-12-01T00:00:00+01:00")), january, "en_US", "December 2023"},
        {TimelineSection::month(at("2023-01-01T00:00:00+01:00")), january, "en_US", "January 2023"},
        {TimelineSection::month(at("2023-03-01T00:00:00+01:00")), march, "de_DE", "M\u00E4rz 2023"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.section.title(at(c.now), berlin(), c.locale), c.title) << c.title;
}

// Takes an absolute time, because the groups depend on the calendar day and not on the age alone.
ClipHeader clip(std::int64_t id, std::string_view lastUsed, bool pinned = false) {
    ClipHeader h;
    h.id = id;
    h.lastUsedAt = at(lastUsed);
    h.isPinned = pinned;
    return h;
}

// Grouping keeps the input order and starts a new group whenever the section changes, so a section
// can occur twice. A pin outweighs the date: header 1 is from 2023 and header 4 from the day
// before, and both go under Pinned.
TEST(Timeline, GroupsAdjacentHeaders) {
    const Date now = at("2024-04-01T00:01:00+02:00");
    const std::vector<ClipHeader> headers = {
        clip(1, "2023-01-01T00:00:00Z", true),
        clip(2, "2024-04-01T00:00:30+02:00"),
        clip(3, "2024-04-01T00:00:00+02:00"),
        clip(4, "2024-03-31T12:00:00+02:00", true), // a pinned header between unpinned ones
        clip(5, "2024-03-31T23:59:00+02:00"),
        clip(6, "2024-03-31T00:00:00+01:00"),
        clip(7, "2024-04-01T00:00:10+02:00"), // Today again: a second group
        clip(8, "2024-03-02T10:00:00+01:00"),
        clip(9, "2024-03-01T00:00:00+01:00"),
        clip(10, "2024-02-29T23:59:59+01:00"),
    };
    const auto groups = Timeline::group(headers, now, berlin());
    struct Expected {
        TimelineSection section;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Expected> expected = {
        {TimelineSection::pinned(), {1}},
        {TimelineSection::today(), {2, 3}},
        {TimelineSection::pinned(), {4}},
        {TimelineSection::yesterday(), {5, 6}},
        {TimelineSection::today(), {7}},
        {TimelineSection::month(at("2024-03-01T00:00:00+01:00")), {8, 9}},
        {TimelineSection::month(at("2024-02-01T00:00:00+01:00")), {10}},
    };
    // Stops the test on a mismatch, since the loop indexes `expected` with positions from
    // `groups`.
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].id(), expected[i].section) << i;
        std::vector<std::int64_t> ids;
        for (const auto& h : groups[i].clips)
            ids.push_back(h.id);
        EXPECT_EQ(ids, expected[i].ids) << i;
    }
    // Groups 1 and 4 are both Today. Equal ids must hash alike to work as keys in an unordered
    // container, so an id names the section and does not tell two groups of the same section
    // apart.
    EXPECT_EQ(std::hash<TimelineSection>{}(groups[1].id()), std::hash<TimelineSection>{}(groups[4].id()));
    EXPECT_TRUE(Timeline::group({}, now, berlin()).empty());
}

} // namespace
} // namespace orvel
