/*
 * Turns the text of a search field into a SearchQuery. parse() cuts the text into tokens, splits
 * each unquoted token at its first colon and tries the key against the filters, date keys last; a
 * token that no filter takes becomes a term. Date values go through dateInterval(), which counts
 * days in a working ICU calendar obtained from the caller's calendar and returns nothing for a key
 * or value it does not know.
 */
#include "OrvelCore/Search/QueryParser.h"

#include "OrvelCore/Base/CalendarIcu.h"
#include "OrvelCore/Base/Text.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>

namespace orvel::QueryParser {
namespace {

bool isQuote(std::string_view character) {
    return character == "\"" || character == "\u201C" || character == "\u201D";
}

// Only the character's first code point is looked at.
bool isWhitespace(std::string_view character) {
    return Text::isWhitespaceOrNewline(Text::decodeCodePoint(character, 0).codePoint);
}

// Byte offset of the first character that is exactly ":", or npos.
std::size_t firstColon(std::string_view text) {
    std::size_t offset = 0;
    std::size_t found = std::string_view::npos;
    Text::forEachCharacter(text, [&](std::string_view character) {
        if (character == ":") {
            found = offset;
            return false;
        }
        // Counts bytes, so the result can go straight to substr(): after a two-byte "é" the colon
        // is at 2, not 1.
        offset += character.size();
        return true;
    });
    return found;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> words) {
    return std::ranges::find(words, value) != words.end();
}

// Kinds are tried in the order of allClipKinds, and the first whose aliases hold the word wins.
std::optional<ClipKind> kindForWord(std::string_view word) {
    for (const ClipKind kind : allClipKinds)
        if (std::ranges::find(searchAliases(kind), word) != searchAliases(kind).end())
            return kind;
    return std::nullopt;
}

// A later date filter narrows the range when the two overlap (touching gives a single instant),
// and replaces it when they do not.
void narrow(std::optional<DateInterval>& range, DateInterval next) {
    if (range) {
        // "after:2024-03-01 before:2024-03-10" leaves March 1 to March 10, the later start and the
        // earlier end. "on:2024-03-01 on:2024-03-05" has no overlap, so only March 5 remains.
        const DateInterval overlap{std::max(range->start, next.start), std::min(range->end, next.end)};
        if (overlap.start <= overlap.end) {
            range = overlap;
            return;
        }
    }
    range = next;
}

struct DateWord {
    std::string_view word;
    int startDays; // from the start of today
    int endDays;
};

// An end of 1 is the start of tomorrow, so -6 to 1 covers seven calendar days with today as the
// last; likewise -29 gives 30 days and -364 gives 365.
constexpr std::array<DateWord, 10> dateWords = {{
    {"today", 0, 1},
    {"yesterday", -1, 0},
    {"week", -6, 1},
    {"7d", -6, 1},
    {"thisweek", -6, 1},
    {"month", -29, 1},
    {"30d", -29, 1},
    {"thismonth", -29, 1},
    {"year", -364, 1},
    {"365d", -364, 1},
}};

// "from:" and friends with a calendar date run for a century of 86,400-second days past now.
constexpr double farEndSeconds = 3'153'600'000;

// The start, in the calendar's zone, of a day written "yyyy-MM-dd". The text is read strictly in
// UTC (which skips no midnight) and its fields are then placed in the calendar's own zone, so a
// day whose midnight a daylight-saving change skips still parses and starts at its first moment.
std::optional<UDate> parseDay(std::string_view text, const Calendar& calendar, icu::Calendar& local) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString(u"yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return std::nullopt;
    const auto utc = CalendarIcu::working(calendar);
    utc->setTimeZone(*icu::TimeZone::getGMT());
    formatter.setCalendar(*utc);
    // Must follow setCalendar, since the setting also goes to the calendar the formatter holds at
    // that moment. Strict reading refuses "2024-02-30" instead of rolling it over to March 1.
    formatter.setLenient(false);

    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::ParsePosition position(0);
    const UDate parsed = formatter.parse(source, position);
    // The parser can succeed on a leading part of the text, so the position must also have reached
    // the end: "2024-03-01x" is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;

    const std::unique_ptr<icu::Calendar> fields(formatter.getCalendar()->clone());
    fields->setTime(parsed, status);
    const std::int32_t era = fields->get(UCAL_ERA, status);
    const std::int32_t year = fields->get(UCAL_YEAR, status);
    const std::int32_t month = fields->get(UCAL_MONTH, status);
    const std::int32_t day = fields->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Drops whatever time the shared working calendar held; the milliseconds would otherwise
    // survive, as set() below does not touch them.
    local.clear();
    // The year is counted within its era, so the era has to be carried over with it.
    local.set(UCAL_ERA, era);
    local.set(year, month, day, 0, 0, 0);
    const UDate midnight = local.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return CalendarIcu::startOfDay(local, midnight);
}

} // namespace

// A quote character ends the current token as well as switching the mode, so ab"c d"e gives ab,
// the quoted "c d" and e. Straight and curly quotes are interchangeable: either kind closes what
// the other opened.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::string buffer;
    bool inQuotes = false;
    Text::forEachCharacter(text, [&](std::string_view character) {
        if (isQuote(character)) {
            if (inQuotes || !buffer.empty())
                tokens.push_back({std::move(buffer), inQuotes});
            // The buffer may have been moved from, which leaves its content unspecified; clearing
            // makes it usable again.
            buffer.clear();
            inQuotes = !inQuotes;
        } else if (!inQuotes && isWhitespace(character)) {
            if (!buffer.empty())
                tokens.push_back({std::move(buffer), false});
            buffer.clear();
        } else {
            buffer.append(character);
        }
        return true;
    });
    // An opening quote without a closing one makes the rest of the text a quoted token.
    if (!buffer.empty() || inQuotes)
        tokens.push_back({std::move(buffer), inQuotes});
    // A pair of quotes with nothing between them has pushed an empty token, which would become an
    // empty term.
    std::erase_if(tokens, [](const Token& token) { return token.text.empty(); });
    return tokens;
}

std::optional<DateInterval> dateInterval(std::string_view key, std::string_view value, Date now,
                                         const Calendar& calendar) {
    const bool before = key == "before";
    const bool onward = isOneOf(key, {"after", "since"});
    if (!before && !onward && !isOneOf(key, {"from", "on"}))
        return std::nullopt;
    const auto nowMillis = CalendarIcu::millis(now);
    if (!nowMillis)
        return std::nullopt;
    const auto working = CalendarIcu::working(calendar);
    const auto sod = CalendarIcu::startOfDay(*working, *nowMillis);
    if (!sod)
        return std::nullopt;
    const Date farEnd = now.addingSeconds(farEndSeconds);
    // A "before" earlier than 1970 keeps its meaning (everything up to that day) instead of
    // building an interval that ends before it starts.
    const auto upTo = [](Date end) { return DateInterval{std::min(Date::fromUnixSeconds(0), end), end}; };

    const auto word = std::ranges::find(dateWords, value, &DateWord::word);
    if (word != dateWords.end()) {
        // Steps by calendar days rather than by 86,400 seconds, so a day of 23 or 25 hours in
        // between does not shift the boundary.
        const auto start = CalendarIcu::startOfDayAfter(*working, word->startDays, *sod);
        const auto end = CalendarIcu::startOfDayAfter(*working, word->endDays, *sod);
        if (!start || !end)
            return std::nullopt;
        const Date s = CalendarIcu::date(*start);
        // Ends where the word's range starts: "before:yesterday" excludes yesterday itself.
        if (before)
            return upTo(s);
        if (onward)
            return DateInterval{s, std::max(s, farEnd)};
        // With a date word, "from" and "on" both give just the word's own range; with a written
        // day below, only "on" is bounded that way.
        return DateInterval{s, CalendarIcu::date(*end)};
    }

    const auto dayStart = parseDay(value, calendar, *working);
    if (!dayStart)
        return std::nullopt;
    const auto nextDay = CalendarIcu::startOfDayAfter(*working, 1, *dayStart);
    if (!nextDay)
        return std::nullopt;
    const Date d = CalendarIcu::date(*dayStart);
    const Date d1 = CalendarIcu::date(*nextDay);
    if (key == "on")
        return DateInterval{d, d1};
    if (before)
        return upTo(d);
    // The later end wins, so a day more than 36,500 days ahead still gives an interval that does
    // not end before it starts.
    return DateInterval{d, std::max(d1, farEnd)};
}

SearchQuery parse(std::string_view text, Date now, const Calendar& calendar) {
    SearchQuery query;
    for (const Token& token : tokenize(text)) {
        // Takes the whole token, key and colon included, so a failed filter such as "type:xyz" is
        // searched for as typed, apart from case.
        const auto asTerm = [&] { query.terms.push_back(Text::lowercased(token.text)); };
        if (token.quoted) {
            asTerm();
            continue;
        }
        const std::size_t colon = firstColon(token.text);
        // A colon in first place leaves no key to look up.
        if (colon == std::string_view::npos || colon == 0) {
            asTerm();
            continue;
        }
        const std::string_view whole = token.text;
        const std::string key = Text::lowercased(whole.substr(0, colon));
        std::string value = Text::lowercased(whole.substr(colon + 1));
        if (value.empty()) {
            asTerm();
            continue;
        }

        if (isOneOf(key, {"type", "kind", "is"})) {
            if (isOneOf(value, {"pinned", "pin"}))
                query.pinnedOnly = true;
            else if (value == "locked")
                query.lockedOnly = true;
            else if (const auto kind = kindForWord(value))
                query.kinds.insert(*kind);
            else
                asTerm();
        } else if (key == "pinned") {
            // Assigns rather than only switching on: "is:pinned pinned:no" ends with the flag off.
            // A value outside the list means no and does not become a term.
            query.pinnedOnly = isOneOf(value, {"yes", "true", "1"});
        } else if (key == "app") {
            query.apps.push_back(std::move(value));
        } else if (isOneOf(key, {"in", "collection"})) {
            query.collectionNames.push_back(std::move(value));
        } else if (isOneOf(key, {"site", "domain", "host"})) {
            if (value.starts_with("www."))
                value.erase(0, 4);
            // Filters of this kind add up in a list, whereas date filters are merged into one
            // range.
            query.sites.push_back(std::move(value));
        } else if (const auto interval = dateInterval(key, value, now, calendar)) {
            // Reached by every key not matched above, so "12:30" is tried as a date filter with
            // the key "12", gets no interval and becomes a term.
            narrow(query.dateRange, *interval);
        } else {
            asTerm();
        }
    }
    return query;
}

} // namespace orvel::QueryParser
