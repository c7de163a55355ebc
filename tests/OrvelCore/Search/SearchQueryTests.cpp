/*
 * Fixes how typed text becomes a SearchQuery and which clips that query lets through. Text is
 * split into tokens, tokens become terms or filters, and date words become intervals worked out
 * from a given now and calendar; the later tests apply queries to a ClipHeader. Sharing a fixed
 * now and the Berlin calendar keeps the results free of the machine's clock and zone, and the
 * clock change on that day exposes arithmetic that is an hour off. A word with an unknown key or
 * an unusable date must survive as a plain term.
 */
#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Search/QueryParser.h"
#include "OrvelCore/Search/SearchQuery.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in orvel; inside the
// unnamed namespace below it would not be found and failures would lose the readable dates.
void PrintTo(const DateInterval& interval, std::ostream* out) {
    *out << "[" << interval.start.iso8601() << ", " << interval.end.iso8601() << "]";
}

namespace {

using QueryParser::Token;

Date at(std::string_view iso) {
    return Date::fromIso8601(iso).value();
}

// Built on first use and shared by the tests; being static, it outlives every reference handed
// out.
const Calendar& berlin() {
    static const Calendar calendar = Calendar::make("Europe/Berlin").value();
    return calendar;
}

// Sunday 31 March 2024, the day Berlin moves its clocks from 02:00 CET to 03:00 CEST.
const Date dstNow = at("2024-03-31T15:00:00+02:00");

struct TokenCase {
    std::string_view text;
    // The second member of a token marks a quoted phrase and is false when left out, so {"one"}
    // also asserts that the word was not quoted.
    std::vector<Token> tokens;
};

TEST(QueryParser, Tokenizes) {
    const TokenCase cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"  one\ttwo\nthree\u00A0four ", {{"one"}, {"two"}, {"three"}, {"four"}}},
        {"ab\u201Ccd ef\u201Dgh", {{"ab"}, {"cd ef", true}, {"gh"}}},
        {"\"hello  world\" x", {{"hello  world", true}, {"x"}}},
        {"\u201Chello world", {{"hello world", true}}},       // unterminated
        {"\u201Dhello world\u201C", {{"hello world", true}}}, // every quote toggles
        {"a \"\" b", {{"a"}, {"b"}}},                         // an empty phrase is dropped
        {"app:\u201Csticky notes\u201D", {{"app:"}, {"sticky notes", true}}},
        {"\"e\u0301\"", {{"e\u0301", true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueryParser::tokenize(c.text), c.tokens) << c.text;
}

struct ParseCase {
    std::string_view text;
    // Members left out keep their defaults and are compared too, so each case also asserts that no
    // other filter was set.
    SearchQuery query;
};

TEST(QueryParser, ParsesTermsAndFilters) {
    using enum ClipKind;
    const ParseCase cases[] = {
        {"", {}},
        {"  \n ", {}},
        {"Hello WORLD \u00C4rger", {.terms = {"hello", "world", "\u00E4rger"}}},
        {"\"App:Mail\" \u201CHello World\u201D", {.terms = {"app:mail", "hello world"}}},
        // Kinds by alias, key and value lowercased; a word that is no alias stays a term.
        {"Type:IMAGES kind:shot is:URL type:doc", {.kinds = {image, screenshot, link, file}}},
        {"type:pictures kind:note", {.terms = {"type:pictures", "kind:note"}}},
        // Pin and lock.
        {"is:pin", {.pinnedOnly = true}},
        {"kind:pinned", {.pinnedOnly = true}},
        {"is:locked", {.lockedOnly = true}},
        {"is:pinned pinned:no", {}},
        {"pinned:YES", {.pinnedOnly = true}},
        {"pinned:1 pinned:maybe", {}},
        {"locked:yes", {.terms = {"locked:yes"}}},
        // Apps, collections and sites.
        {"App:Notes app:com.apple.Mail", {.apps = {"notes", "com.apple.mail"}}},
        {"in:Work collection:Side-Project", {.collectionNames = {"work", "side-project"}}},
        {"site:WWW.Example.com domain:wwwfoo.org host:helpdesk",
         {.sites = {"example.com", "wwwfoo.org", "helpdesk"}}},
        {"app:\u201Csticky notes\u201D", {.terms = {"app:", "sticky notes"}}},
        // Not filters: unknown keys, an empty key or value, later colons kept in the value.
        {"ftp://files note:today :foo before: site:",
         {.terms = {"ftp://files", "note:today", ":foo", "before:", "site:"}}},
        {"app:a:b", {.apps = {"a:b"}}},
        // Dates that are no date stay terms.
        {"before:soon on:2024-02-30 after:2024-13-01 since:2024-03-10T00:00 on:10.03.2024 from:2024-03-10x",
         {.terms = {"before:soon", "on:2024-02-30", "after:2024-13-01", "since:2024-03-10t00:00",
                    "on:10.03.2024", "from:2024-03-10x"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueryParser::parse(c.text, dstNow, berlin()), c.query) << c.text;
}

TEST(QueryParser, EmptyAndFilterOnlyQueries) {
    EXPECT_TRUE(QueryParser::parse(" ", dstNow, berlin()).isEmpty());
    const auto words = QueryParser::parse("in:work", dstNow, berlin());
    EXPECT_TRUE(words.hasFilters());
    EXPECT_FALSE(words.hasText());
    EXPECT_TRUE(words.passesFilters(ClipHeader{})); // the word waits for the caller's ids
}

struct DateCase {
    std::string_view text;
    std::optional<DateInterval> range;
};

TEST(QueryParser, DateFiltersUseCalendarDays) {
    // Midnight still has the winter offset although dstNow has the summer one, because the clocks
    // change in between.
    const Date sod = at("2024-03-31T00:00:00+01:00");
    const Date nextDay = at("2024-04-01T00:00:00+02:00"); // 23 hours later
    // This is 36'500 days, which puts the open end of after: and since: in the year 2124.
    const Date farEnd = dstNow.addingSeconds(3'153'600'000);
    const Date epoch = Date::fromUnixSeconds(0);
    // Day counts include today: 30d runs from 2 March through 31 March. Taking 30 times 86'400
    // seconds off nextDay would give 23:00 on 1 March instead, because one of those days has 23
    // hours. Weeks start on Monday, here 25 March. With a named span from: means the span itself,
    // but with a date it runs to farEnd. As 2200 lies beyond farEnd, that case yields the single
    // day rather than a reversed interval.
    const DateCase cases[] = {
        {"on:today", DateInterval{sod, nextDay}},
        {"from:today", DateInterval{sod, nextDay}},
        {"after:today", DateInterval{sod, farEnd}},
        {"since:today", DateInterval{sod, farEnd}},
        {"before:today", DateInterval{epoch, sod}},
        {"on:yesterday", DateInterval{at("2024-03-30T00:00:00+01:00"), sod}},
        {"on:week", DateInterval{at("2024-03-25T00:00:00+01:00"), nextDay}},
        {"from:thisweek", DateInterval{at("2024-03-25T00:00:00+01:00"), nextDay}},
        {"on:30d", DateInterval{at("2024-03-02T00:00:00+01:00"), nextDay}},
        {"on:365d", DateInterval{at("2023-04-02T00:00:00+02:00"), nextDay}},
        {"on:2024-03-10", DateInterval{at("2024-03-10T00:00:00+01:00"), at("2024-03-11T00:00:00+01:00")}},
        {"on:2024-03-31", DateInterval{sod, nextDay}},
        {"before:2024-03-10", DateInterval{epoch, at("2024-03-10T00:00:00+01:00")}},
        {"from:2024-03-10", DateInterval{at("2024-03-10T00:00:00+01:00"), farEnd}},
        {"from:2200-01-01", DateInterval{at("2200-01-01T00:00:00+01:00"), at("2200-01-02T00:00:00+01:00")}},
        // Before 1970: everything up to that day, never an interval that ends before it starts.
        {"before:1969-07-20", DateInterval{at("1969-07-20T00:00:00+01:00"), at("1969-07-20T00:00:00+01:00")}},
        // Overlapping filters narrow; touching ones meet in one instant; disjoint ones replace.
        {"after:2024-01-01 before:2024-02-01",
         DateInterval{at("2024-01-01T00:00:00+01:00"), at("2024-02-01T00:00:00+01:00")}},
        {"before:2024-03-10 on:2024-03-10",
         DateInterval{at("2024-03-10T00:00:00+01:00"), at("2024-03-10T00:00:00+01:00")}},
        {"before:2020-01-01 after:2024-01-01", DateInterval{at("2024-01-01T00:00:00+01:00"), farEnd}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueryParser::parse(c.text, dstNow, berlin()).dateRange, c.range) << c.text;
}

TEST(QueryParser, DayWhoseMidnightIsSkippedStartsAtItsFirstMoment) {
    // São Paulo moved from 00:00 to 01:00 on 4 November 2018.
    const Calendar saoPaulo = Calendar::make("America/Sao_Paulo").value();
    // Called directly with key and value already split. 00:00 does not exist on this day, so the
    // interval starts at 01:00 and is 23 hours long.
    const auto range = QueryParser::dateInterval("on", "2018-11-04", dstNow, saoPaulo);
    EXPECT_EQ(range, (DateInterval{at("2018-11-04T01:00:00-02:00"), at("2018-11-05T00:00:00-02:00")}));
}

TEST(QueryParser, DateFiltersNeedAFiniteNow) {
    // Comparisons with NaN are false, so no usable interval can be built from it; the word has to
    // fall back to a term.
    const Date never{std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(QueryParser::parse("on:today", never, berlin()).terms, std::vector<std::string>{"on:today"});
}

ClipHeader header(ClipKind kind, std::string title = {}) {
    ClipHeader h;
    h.kind = kind;
    h.title = std::move(title);
    // The two times lie on different days so that date cases can tell creation from last use.
    // Either one inside the range is enough, but 10 March, between them, does not match.
    h.createdAt = at("2024-03-01T12:00:00Z");
    h.lastUsedAt = at("2024-03-20T12:00:00Z");
    return h;
}

struct FilterCase {
    std::string_view text;
    // Adjusts the default text clip before the filter runs. It must hold a callable, since calling
    // an empty std::function throws; none serves for cases that change nothing.
    std::function<void(ClipHeader&)> change;
    bool passes;
};

TEST(SearchQuery, FiltersHeaders) {
    const auto none = [](ClipHeader&) {};
    const auto url = [](std::string_view text) {
        // The parsed address is captured by value, so each case owns its copy after this helper
        // returns.
        return [u = Url::parse(text).value()](ClipHeader& h) { h.source.url = u; };
    };
    // Values of the same filter are alternatives: type:image type:text passes a text clip. Apps
    // match on part of the name or the bundle id, ignoring case, accented letters included. A link
    // without an address is judged by its title: helpdesk in the first word passes, in the second
    // it does not. Those cases replace the whole header, so no address is left in it.
    const FilterCase cases[] = {
        {"type:text", none, true},
        {"type:image type:text", none, true},
        {"type:image", none, false},
        {"is:pinned", none, false},
        {"is:pinned", [](ClipHeader& h) { h.isPinned = true; }, true},
        {"is:locked", [](ClipHeader& h) { h.isLocked = true; }, true},
        {"on:2024-03-20", none, true},
        {"on:2024-03-01", none, true}, // created inside, used outside
        {"on:2024-03-10", none, false},
        {"before:2024-03-01", none, false},
        {"app:notes", [](ClipHeader& h) { h.source.appName = "Sticky Notes"; }, true},
        {"app:notes", [](ClipHeader& h) { h.source.bundleID = "org.gnome.NOTES"; }, true},
        {"app:\u00E9diteur", [](ClipHeader& h) { h.source.appName = "\u00C9diteur"; }, true},
        {"app:mail app:notes", [](ClipHeader& h) { h.source.appName = "Thunderbird Mail"; }, true},
        {"app:notes", none, false},
        {"site:helpdesk", url("https://support.HelpDesk.io/ticket"), true},
        {"site:www.helpdesk.io", url("https://helpdesk.io/"), true},
        {"site:helpdesk", url("file:///tmp/helpdesk.txt"), false}, // no host
        {"site:helpdesk", [](ClipHeader& h) { h = header(ClipKind::link, "Helpdesk portal"); }, true},
        {"site:helpdesk", [](ClipHeader& h) { h = header(ClipKind::link, "docs.helpdesk.io"); }, true},
        {"site:helpdesk", [](ClipHeader& h) { h = header(ClipKind::link, "my helpdesk"); }, false},
        {"site:helpdesk", [](ClipHeader& h) { h.title = "helpdesk"; }, false}, // text clip: title not read
    };
    for (const auto& c : cases) {
        // A fresh header for each case keeps one change from leaking into the next.
        ClipHeader h = header(ClipKind::text);
        c.change(h);
        EXPECT_EQ(QueryParser::parse(c.text, dstNow, berlin()).passesFilters(h), c.passes) << c.text;
    }
}

TEST(SearchQuery, CollectionIdsNeedOneInCommon) {
    SearchQuery query;
    // Set by hand because parsing in:work yields names, not ids.
    query.collectionIDs = {3, 7};
    ClipHeader h = header(ClipKind::text);
    // A clip in no collection fails as soon as ids are asked for.
    EXPECT_FALSE(query.passesFilters(h));
    // Sharing 7 is enough; the clip need not be in 3 as well.
    h.collectionIDs = {1, 7};
    EXPECT_TRUE(query.passesFilters(h));
}

} // namespace
} // namespace orvel
