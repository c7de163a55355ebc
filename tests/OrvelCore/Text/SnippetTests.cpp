/*
 * Checks snippets from their template text to their stored record. Expansion reads a body once
 * from left to right, replaces the placeholders it knows using the time, zone, locale, calendar
 * and clipboard in a context, and leaves the rest as written. It returns the text together with an
 * optional caret offset. Parsing exposes the pieces behind that result, and the record tests cover
 * JSON, equality and hashing. Fixed instants and a replaceable source of identifiers make the
 * expected output exact.
 */
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Text/Snippet.h"
#include "OrvelCore/Text/SnippetExpander.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvel {
namespace {

using SnippetExpander::expand;
using SnippetExpander::Literal;
using SnippetExpander::Placeholder;

// 2026-03-29 01:30:00 UTC: half an hour after Berlin moved its clocks to summer time
// (03:30 CEST, +02:00). An hour earlier it was 01:30 CET, +01:00.
const Date afterSpringForward = *Date::fromIso8601("2026-03-29T01:30:00Z");
// The clocks change at 01:00 UTC, so the two instants lie half an hour to either side of it.
const Date beforeSpringForward = *Date::fromIso8601("2026-03-29T00:30:00Z");
// 2026-01-04 23:05:09 UTC: already Monday the 5th in Tokyo.
const Date newYearEvening = *Date::fromIso8601("2026-01-04T23:05:09Z");

// The zone comes first here because nearly every case sets it, but the structure is filled in its
// own order. Calendar, locale and zone are all strings, so swapping them would still compile.
SnippetContext context(Date now, std::string zone, std::string locale = "en_US",
                       std::optional<std::string> clipboard = std::nullopt,
                       std::string calendar = "gregorian") {
    return SnippetContext{now, std::move(clipboard), std::move(calendar), std::move(locale), std::move(zone)};
}

std::string repeated(std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// Keeps only the text; tests that care about the caret call expand themselves.
std::string expanded(std::string_view body, const SnippetContext& ctx) {
    return expand(body, ctx).text;
}

// A fixed UUID sequence: 00000000-0000-4000-8000-00000000000N.
SnippetExpander::UuidSource countingUuids() {
    // The counter lives in the returned function, so each source starts again at 1. Bytes 6 and 8
    // carry the version 4 and variant bits, which keeps the results well formed. The number is a
    // single byte and would wrap after 255.
    return [n = 0]() mutable {
        Uuid uuid;
        uuid.bytes[6] = 0x40;
        uuid.bytes[8] = 0x80;
        uuid.bytes[15] = static_cast<std::uint8_t>(++n);
        return uuid;
    };
}

TEST(SnippetExpansion, DatesAndTimesFollowZoneLocaleAndCalendar) {
    struct Case {
        std::string_view body;
        SnippetContext ctx;
        std::string_view expected;
    };
    // The expected texts follow from the offsets. St. John's is at -02:30 on that day, so 01:30
    // UTC is 23:00 on the 28th. Tokyo is nine hours ahead, so 23:05 on the 4th is already 08:05 on
    // the 5th, while New York still has the 4th. English times have a narrow no-break space,
    // U+202F, before AM, not a plain blank. A blank after the colon belongs to the pattern and is
    // printed.
    const Case cases[] = {
        // Summer time has begun in Berlin: the wall clock and the offset both show it.
        {"{iso8601}", context(afterSpringForward, "Europe/Berlin"), "2026-03-29T03:30:00+02:00"},
        {"{iso8601}", context(beforeSpringForward, "Europe/Berlin"), "2026-03-29T01:30:00+01:00"},
        {"{iso8601}", context(afterSpringForward, "UTC"), "2026-03-29T01:30:00Z"},
        {"{iso8601}", context(afterSpringForward, "America/St_Johns"), "2026-03-28T23:00:00-02:30"},
        {"{time:HH:mm}", context(afterSpringForward, "Europe/Berlin"), "03:30"},
        {"{time:HH:mm}", context(beforeSpringForward, "Europe/Berlin"), "01:30"},
        {"{date}", context(afterSpringForward, "Europe/Berlin"), "Mar 29, 2026"},
        {"{time}", context(afterSpringForward, "Europe/Berlin"), "3:30\u202FAM"},
        {"{datetime}", context(afterSpringForward, "Europe/Berlin"), "Mar 29, 2026, 3:30\u202FAM"},
        {"{weekday}", context(afterSpringForward, "Europe/Berlin"), "Sunday"},
        {"{date}", context(afterSpringForward, "Europe/Berlin", "de_DE"), "29.03.2026"},
        {"{time}", context(afterSpringForward, "Europe/Berlin", "de_DE"), "03:30"},
        {"{weekday}", context(afterSpringForward, "Europe/Berlin", "de_DE"), "Sonntag"},
        {"{date:yyyy-MM-dd}", context(afterSpringForward, "Europe/Berlin"), "2026-03-29"},
        {"{date: yyyy}", context(afterSpringForward, "UTC"), " 2026"},
        {"{date:'{'yyyy'}'}", context(afterSpringForward, "UTC"), "{date:'{'yyyy'}'}"}, // braces end the scan
        {"{DATE:EEEE 'at' h a}", context(afterSpringForward, "UTC"), "Sunday at 1 AM"},
        // The numeric fields take the zone's calendar day.
        {"{year}-{month}-{day}", context(newYearEvening, "Asia/Tokyo"), "2026-01-05"},
        {"{year}-{month}-{day}", context(newYearEvening, "America/New_York"), "2026-01-04"},
        {"{weekday}", context(newYearEvening, "Asia/Tokyo"), "Monday"},
        // The calendar system: year 8 of the Reiwa era; ISO 8601 stays Gregorian.
        {"{year}", context(afterSpringForward, "Asia/Tokyo", "ja_JP", std::nullopt, "japanese"), "8"},
        {"{date}", context(afterSpringForward, "Asia/Tokyo", "en_US", std::nullopt, "japanese"),
         "Mar 29, 8 Reiwa"},
        {"{iso8601}", context(afterSpringForward, "Asia/Tokyo", "ja_JP", std::nullopt, "japanese"),
         "2026-03-29T10:30:00+09:00"},
        // An unknown zone reads as UTC.
        {"{iso8601}", context(afterSpringForward, "Nowhere/Atlantis"), "2026-03-29T01:30:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expanded(c.body, c.ctx), c.expected) << c.body << " in " << c.ctx.timeZone;
    }
}

TEST(SnippetExpansion, LeavesEverythingElseAsWritten) {
    const SnippetContext ctx = context(afterSpringForward, "UTC", "en_US", "CLIP");
    // 93 letters and two quotes are 95 characters; with \"date:\" that makes exactly 100 between
    // the braces, the most that is accepted. The quotes make the letters literal, so they come out
    // unchanged.
    const std::string pattern95 = "'" + repeated("x", 93) + "'";
    struct Case {
        std::string body;
        std::string expected;
    };
    // Unknown names, an empty pattern, a pattern on a name that takes none, and unclosed or empty
    // braces all stay as text. A doubled brace stands for one: in {{{year}}} the outer pairs give
    // { and }, and the middle expands. With three closing braces the first two pair up and the
    // third stays. Another opening brace ends the attempt before it, so {a{year} still expands the
    // year. Blanks around a name and its letter case do not matter, but a line break inside the
    // braces does.
    const Case cases[] = {
        {"", ""},
        {"{foo}", "{foo}"},
        {"{date:}", "{date:}"},
        {"{year:yyyy}", "{year:yyyy}"},
        {"{cursor:x}", "{cursor:x}"},
        {"{ date", "{ date"},
        {"{}", "{}"},
        {"{", "{"},
        {"}", "}"},
        {"a}b{c", "a}b{c"},
        {"{{date}}", "{date}"},
        {"{{{year}}}", "{2026}"},
        {"}}", "}"},
        {"}}}", "}}"},
        {"{a{year}", "{a2026"},
        {"{ DATE :yyyy}", "2026"},
        {"{da\nte}", "{da\nte}"},
        {"{year\r\n}", "{year\r\n}"},
        {"{year\u2028}", "{year\u2028}"},
        {"{clipboard}", "CLIP"},
        {"{date:" + pattern95 + "}", std::string(93, 'x')},
        {"{date:x" + pattern95 + "}", "{date:x" + pattern95 + "}"}, // 101 characters inside
        // The limit counts characters, not bytes: 100 characters of 193 bytes still fit.
        {"{date:'" + repeated("\u00E9", 93) + "'}", repeated("\u00E9", 93)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expanded(c.body, ctx), c.expected) << c.body;
    }
}

TEST(SnippetExpansion, InsertedValuesAreNotExpandedAgain) {
    // The clipboard text contains a placeholder and both escapes, and all of it arrives unchanged.
    // Expanding the result a second time would replace the date and shorten the braces.
    EXPECT_EQ(expanded("[{clipboard}]", context(afterSpringForward, "UTC", "en_US", "{date} }} {{")),
              "[{date} }} {{]");
    // Without a clipboard the placeholder gives empty text; it is not left standing.
    EXPECT_EQ(expanded("[{clipboard}]", context(afterSpringForward, "UTC")), "[]");
}

TEST(SnippetExpansion, CursorOffsetCountsUtf16Units) {
    const SnippetContext ctx = context(afterSpringForward, "UTC", "en_US", "\U0001F600");
    struct Case {
        std::string_view body;
        std::string_view text;
        std::optional<std::int64_t> offset;
    };
    // The offset refers to the expanded text, not to the body, and the first caret wins while
    // later ones are just removed. An emoji outside the basic plane takes two units, so the family
    // of three with two joiners is 3 * 2 + 2 = 8. An é is two bytes in UTF-8 but one unit, so
    // \"café {\" counts 6.
    const Case cases[] = {
        {"", "", std::nullopt},
        {"no caret", "no caret", std::nullopt},
        {"Hello {cursor}world", "Hello world", 6},
        {"{cursor}a{cursor}b", "ab", 0},
        {"\U0001F600{cursor}", "\U0001F600", 2},
        {"\U0001F469\u200D\U0001F469\u200D\U0001F467{cursor}!", "\U0001F469\u200D\U0001F469\u200D\U0001F467!",
         8},
        {"{clipboard}{ Cursor }x", "\U0001F600x", 2}, // an inserted emoji counts too
        {"caf\u00E9 {{{cursor}", "caf\u00E9 {", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.body, ctx), (SnippetExpansion{std::string(c.text), c.offset})) << c.body;
    }
}

TEST(SnippetExpansion, ManyPlaceholdersShareTheirFormatters) {
    // Each placeholder once built an ICU formatter of its own: 1,700 of them took seconds. A
    // date and time formatter of the Hebrew calendar takes about 3 ms to build, so these
    // 100,000 would overrun any test time limit many times over.
    const SnippetContext hebrew = context(afterSpringForward, "Asia/Jerusalem", "he_IL", std::nullopt, "hebrew");
    const std::string one = expanded("{datetime}", hebrew);
    // With an empty result the next comparison would hold for bars alone and prove nothing about
    // dates.
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(expanded(repeated("{datetime}|", 100'000), hebrew), repeated(one + "|", 100'000));

    const SnippetContext ctx = context(afterSpringForward, "Europe/Berlin");
    // The two adjacent literals are joined by the compiler, so each repeat expects the date
    // directly followed by the time.
    EXPECT_EQ(expanded(repeated("{date}{time:HH:mm}|", 1'000), ctx), repeated("Mar 29, 2026" "03:30|", 1'000));

    // Patterns that differ each give what they give alone: one formatter re-pointed at each
    // pattern keeps nothing of the one before.
    const std::string_view kinds[] = {"{date:'p'yyyy}", "{time:HH:mm}", "{date:j}",   "{weekday}",
                                      "{date}",         "{datetime}",   "{date:MMM}", "{time}",
                                      "{time:zzzz}",    "{date:'}'}"};
    std::string body;
    std::string expected;
    for (int i = 0; i < 1'000; ++i) {
        // The ten kinds take turns, and the quoted number makes every second pattern unique. Round
        // 12, for example, adds {date:j}{date:'12'}. Each piece is also expanded alone, and those
        // results together form the expected text.
        const std::string piece = std::string(kinds[i % std::size(kinds)]) + "{date:'" + std::to_string(i) + "'}";
        body += piece;
        expected += expanded(piece, ctx);
    }
    EXPECT_EQ(expanded(body, ctx), expected);
    // Returns to an earlier pattern after a different one: p2026, Sunday, p2026 and 03, with no
    // trace of the pattern in between.
    EXPECT_EQ(expanded("{date:'p'yyyy}{date:EEEE}{date:'p'yyyy}{date:MM}", ctx), "p2026Sundayp202603");
}

TEST(SnippetExpansion, EachUuidIsFreshAndUpperCase) {
    const SnippetContext ctx = context(afterSpringForward, "UTC");
    // The source passed in is called once per placeholder, in the order of the text, so the
    // numbers 1 and 2 show that no identifier is reused.
    EXPECT_EQ(expand("{uuid} {uuid}", ctx, countingUuids()).text,
              "00000000-0000-4000-8000-000000000001 00000000-0000-4000-8000-000000000002");

    const std::string text = expanded("{uuid}|{uuid}", ctx);
    // Two identifiers of 36 characters and the bar make 73. The cuts below rely on this: the bar
    // is at index 36, so the second one starts at 37.
    ASSERT_EQ(text.size(), 73u);
    const std::string first = text.substr(0, 36);
    const std::string second = text.substr(37);
    EXPECT_NE(first, second);
    for (const auto& uuid : {first, second}) {
        // Has to stop the test on failure, because the next line dereferences the same parse.
        ASSERT_TRUE(Uuid::fromString(uuid)) << uuid;
        EXPECT_EQ(Uuid::fromString(uuid)->uuidString(), uuid); // already upper-case
        EXPECT_EQ(uuid[14], '4') << uuid;                      // version 4
    }
}

TEST(SnippetParsing, PiecesAndPlaceholders) {
    using Pieces = std::vector<SnippetExpander::Piece>;
    EXPECT_EQ(SnippetExpander::parse(""), Pieces{});
    // The first brace opens nothing valid and joins the literal before the placeholder. After it,
    // }} becomes one brace and merges with the exclamation mark into a single literal.
    EXPECT_EQ(SnippetExpander::parse("{a{date}}}!"),
              (Pieces{Literal{"{a"}, Placeholder{"date", std::nullopt, "date"}, Literal{"}!"}}));
    // A placeholder holds its normalized name, its pattern if there is one, and the text between
    // the braces exactly as written, blanks and case included.
    EXPECT_EQ(
        SnippetExpander::parse("{ DATE }{time:HH:mm}"),
        (Pieces{Placeholder{"date", std::nullopt, " DATE "}, Placeholder{"time", "HH:mm", "time:HH:mm"}}));

    // Repeats are dropped by their written form, so {date} is listed once but Date and date:yyyy
    // are entries of their own. The order is that of first use. Escaped and unknown names are left
    // out.
    EXPECT_EQ(SnippetExpander::placeholders("{date} {date} {date:yyyy} {{x}} {Date} {cursor} {nope}"),
              (std::vector<std::string>{"date", "date:yyyy", "Date", "cursor"}));
}

TEST(SnippetParsing, SupportedListIsTheEditorsTable) {
    // Stops the test on a different size, since an entry is read by index below.
    ASSERT_EQ(SnippetExpander::supported.size(), 13u);
    EXPECT_EQ(SnippetExpander::supported.front().token, "{date}");
    EXPECT_EQ(SnippetExpander::supported[7].description, "Two-digit month (01\u201312)");
    EXPECT_EQ(SnippetExpander::supported.back().token, "{{ }}");
    // Every listed variable but the escape expands to something other than itself.
    const SnippetContext ctx = context(afterSpringForward, "UTC", "en_US", "x");
    for (const auto& entry : SnippetExpander::supported) {
        if (entry.token != "{{ }}" && entry.token != "{cursor}") {
            EXPECT_NE(expanded(entry.token, ctx), entry.token) << entry.token;
        }
    }
}

TEST(SnippetRecord, JsonForm) {
    const Uuid id = *Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // No update time is given, so it takes the creation time. The half second is exact in binary,
    // which lets the JSON numbers be compared without tolerance.
    const Snippet plain(id, "Sig", "Regards,\n{cursor}", std::nullopt, Date{800000000.5});
    EXPECT_EQ(plain.updatedAt, plain.createdAt);

    const nlohmann::json written = plain;
    // The id is written in upper case whatever the input was, dates are plain numbers, and a
    // missing abbreviation gives no key at all.
    EXPECT_EQ(written, nlohmann::json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Sig",
        "body":"Regards,\n{cursor}","createdAt":800000000.5,"updatedAt":800000000.5})"));
    EXPECT_EQ(decodeSnippet(written), plain);

    Snippet withAbbreviation(id, "Sig", "b", ";sig", Date{1}, Date{2});
    EXPECT_EQ(nlohmann::json(withAbbreviation)["abbreviation"], ";sig");
    EXPECT_EQ(nlohmann::json(withAbbreviation).get<Snippet>(), withAbbreviation);
    withAbbreviation.body = "other";
    // The edited body must survive the round trip, so the result differs from the snippet as first
    // built.
    EXPECT_NE(nlohmann::json(withAbbreviation).get<Snippet>(),
              Snippet(id, "Sig", "b", ";sig", Date{1}, Date{2}));

    struct Case {
        std::string_view json;
        std::optional<DecodingError> error;
    };
    // No error means that the record decodes. A null abbreviation reads as none and extra keys are
    // ignored. A missing field, a value of the wrong JSON type and a string that is no valid id
    // give three different errors, so callers can tell them apart.
    const Case cases[] = {
        {R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","body":"b","createdAt":1,"updatedAt":2,
            "abbreviation":null,"extra":[1]})",
         std::nullopt},
        {R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","body":"b","createdAt":1})",
         DecodingError::keyNotFound},
        {R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","body":"b","createdAt":1,"updatedAt":2})",
         DecodingError::keyNotFound},
        {R"({"id":"not-a-uuid","name":"n","body":"b","createdAt":1,"updatedAt":2})",
         DecodingError::dataCorrupted},
        {R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","body":"b","createdAt":"1","updatedAt":2})",
         DecodingError::typeMismatch},
        {R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","body":"b","createdAt":1,"updatedAt":2,
            "abbreviation":7})",
         DecodingError::typeMismatch},
        {R"(["not an object"])", DecodingError::typeMismatch},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeSnippet(nlohmann::json::parse(c.json));
        // Turns a success into an empty optional, so one comparison covers both accepted and
        // refused input.
        EXPECT_EQ(decoded ? std::nullopt : std::optional(decoded.error()), c.error) << c.json;
    }
    // The library's conversion has no way to return an error, so the same failure arrives as an
    // exception.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"id":"x"})").get<Snippet>(), DecodingFailure);
}

TEST(SnippetRecord, EqualityAndHashCoverEveryField) {
    const Uuid id = *Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const Snippet base(id, "caf\u00E9", "body", std::nullopt, Date{1});
    // Canonically equivalent text is the same text.
    const Snippet decomposed(id, "cafe\u0301", "body", std::nullopt, Date{1});
    EXPECT_EQ(base, decomposed);
    // Equal snippets have to hash alike, so the hash cannot be taken from the raw bytes of the
    // name, which differ here.
    EXPECT_EQ(std::hash<Snippet>{}(base), std::hash<Snippet>{}(decomposed));
    EXPECT_NE(base, Snippet(id, "caf\u00E9", "body2", std::nullopt, Date{1}));
    // An empty abbreviation is a value and differs from having none.
    EXPECT_NE(base, Snippet(id, "caf\u00E9", "body", "", Date{1}));
    // The snippet on the left got its update time from its creation time, so only that field
    // differs.
    EXPECT_NE(base, Snippet(id, "caf\u00E9", "body", std::nullopt, Date{1}, Date{2}));
    EXPECT_NE(base, Snippet(Uuid{}, "caf\u00E9", "body", std::nullopt, Date{1}));
}

} // namespace
} // namespace orvel
