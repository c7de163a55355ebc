/*
 * Turns a snippet body into finished text: parse cuts it into literal and placeholder pieces, and
 * expand appends the literals and asks one Formatter for the value of each placeholder except the
 * cursor, whose position it records. The Formatter fixes locale, zone, calendar and instant when
 * it is built, so all dates in one expansion show the same moment. Its const methods fill caches
 * behind a pointer, so calls on one Formatter from several threads need a lock outside it.
 */
#include "OrvelCore/Text/SnippetExpander.h"

#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/Text.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <span>

namespace orvel::SnippetExpander {
namespace {

constexpr std::string_view knownNames[] = {"date",   "time", "datetime", "iso8601", "weekday", "clipboard",
                                           "cursor", "uuid", "year",     "month",   "day"};
constexpr std::string_view namesWithFormat[] = {"date", "time", "datetime"};

constexpr std::string_view cursorName = "cursor";
constexpr std::string_view weekdayPattern = "EEEE";

bool contains(std::span<const std::string_view> names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

bool isLineBreak(std::string_view character) {
    // Only the first code point decides, whatever else belongs to the character.
    return Text::isNewline(CharacterClasses::firstCodePoint(character));
}

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
    case DateStyle::none: return icu::DateFormat::kNone;
    case DateStyle::shortStyle: return icu::DateFormat::kShort;
    case DateStyle::mediumStyle: return icu::DateFormat::kMedium;
    case DateStyle::longStyle: return icu::DateFormat::kLong;
    case DateStyle::fullStyle: return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return icu::DateFormat::kNone;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// printf's "%02d": a leading zero below 10.
std::string twoDigits(int value) {
    std::string digits = NumberFormat::integer(value);
    return value >= 0 && value < 10 ? "0" + digits : digits;
}

// RFC 3339 in the given offset: "2026-03-29T03:30:00+02:00", "...Z" for a zero offset.
// Always Gregorian with ASCII digits. The offset is kept in whole minutes and the wall
// time computed with that same offset, so the text still names the instant.
std::string internetDateTime(Date now, int offsetMilliseconds) {
    using namespace std::chrono;
    constexpr double firstSecond = -62167219200.0; // 0000-01-01T00:00:00Z
    constexpr double lastSecond = 253402300799.0;  // 9999-12-31T23:59:59Z
    // Division drops any seconds in the offset: 5400000 ms gives 90 minutes, and 1172000 ms gives
    // 19.
    const int offsetMinutes = offsetMilliseconds / 60000;
    // A non-finite time cannot be cast to an integer, so the default Date stands in. floor takes
    // fractions to the earlier second even before 1970: -0.5 becomes -1, where a plain cast would
    // give 0.
    double seconds = std::isfinite(now.unixSeconds()) ? std::floor(now.unixSeconds()) : Date{}.unixSeconds();
    // The limits apply after the offset is added, because it is the local year that has to fit
    // four digits.
    seconds = std::clamp(seconds + offsetMinutes * 60.0, firstSecond, lastSecond);
    const auto local = sys_seconds(std::chrono::seconds(static_cast<long long>(seconds)));
    // Rounding down keeps the time of day positive: one second before 1970 falls on 1969-12-31
    // with 23:59:59 left over.
    const auto day = floor<days>(local);
    const year_month_day date(day);
    const hh_mm_ss time(local - day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string out = buffer;
    if (offsetMinutes == 0) {
        return out + "Z";
    }
    // The sign is written separately, so the division works on the magnitude: -210 minutes becomes
    // "-03:30".
    const int magnitude = std::abs(offsetMinutes);
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return out + buffer;
}

} // namespace

// Parsing goes by knownNames and never reads this table, so a new placeholder has to be entered in
// both.
const std::array<SupportedToken, 13> supported = {{
    {"{date}", "Today's date (e.g. Sep 27, 2026)"},
    {"{date:yyyy-MM-dd}", "Date in a custom format (Unicode date pattern)"},
    {"{time}", "Current time (e.g. 2:05 PM)"},
    {"{datetime}", "Date and time"},
    {"{iso8601}", "ISO 8601 timestamp (e.g. 2026-09-27T14:05:09Z)"},
    {"{weekday}", "Day of the week (e.g. Sunday)"},
    {"{year}", "Four-digit year"},
    {"{month}", "Two-digit month (01\u201312)"},
    {"{day}", "Two-digit day of the month (01\u201331)"},
    {"{clipboard}", "Current clipboard text"},
    {"{uuid}", "A new random UUID"},
    {"{cursor}", "Where the cursor lands after pasting"},
    {"{{ }}", "Literal { and }"},
}};

std::optional<Placeholder> placeholder(std::string_view inner) {
    std::string_view namePart = inner;
    std::optional<std::string_view> format;
    // Only the first colon splits, since returning false ends the walk: "time:HH:mm" gives the
    // name "time" and the format "HH:mm".
    Text::forEachCharacter(inner, [&](std::string_view character) {
        if (character != ":") {
            return true;
        }
        // The offset comes from pointer subtraction, which relies on each character being a view
        // into inner.
        const auto colon = static_cast<std::size_t>(character.data() - inner.data());
        namePart = inner.substr(0, colon);
        format = inner.substr(colon + 1);
        return false;
    });
    // The name alone is normalised: " DATE " is found as "date", while raw keeps the spaces and
    // capitals and a format stays exactly as typed.
    std::string name = Text::lowercased(Text::trimmedSpacesAndTabs(namePart));
    if (!contains(knownNames, name)) {
        return std::nullopt;
    }
    if (!format) {
        return Placeholder{std::move(name), std::nullopt, std::string(inner)};
    }
    // "{date:}" and "{year:yyyy}" are not placeholders.
    if (format->empty() || !contains(namesWithFormat, name)) {
        return std::nullopt;
    }
    return Placeholder{std::move(name), std::string(*format), std::string(inner)};
}

std::vector<Piece> parse(std::string_view body) {
    const std::vector<std::string_view> chars = CharacterClasses::characters(body);
    std::vector<Piece> pieces;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) {
            pieces.emplace_back(Literal{std::move(literal)});
            // A moved-from string has unspecified contents, so it is cleared before it collects
            // text again.
            literal.clear();
        }
    };
    for (std::size_t i = 0; i < chars.size();) {
        const std::string_view character = chars[i];
        const bool doubled = i + 1 < chars.size() && chars[i + 1] == character;
        // A single closing brace and a doubled one both yield one brace: "a}b" and "a}}b" come out
        // alike.
        if (character == "}") {
            literal += '}';
            i += doubled ? 2 : 1;
            continue;
        }
        if (character != "{") {
            literal += character;
            ++i;
            continue;
        }
        // The doubled brace is taken before any search for a placeholder. "{{date}}" therefore
        // becomes the text "{date}", while "{{{date}}}" becomes a brace, the date placeholder and
        // a brace.
        if (doubled) {
            literal += '{';
            i += 2;
            continue;
        }
        // The inner text holds at most maximumInnerLength characters and no brace or line break,
        // so the search for the closing brace stops one character past that.
        const std::size_t end = std::min(chars.size(), i + 2 + maximumInnerLength);
        // With the opening brace at index 0 and a long body, end is 102: inner characters fill
        // indexes 1 to 100 and the closing brace may sit at 101.
        std::size_t stop = i + 1;
        while (stop < end && chars[stop] != "}" && chars[stop] != "{" && !isLineBreak(chars[stop])) {
            ++stop;
        }
        // A search ended by another opening brace, a line break or the limit is no placeholder,
        // yet one further on is still found: "{a {date}" gives the text "{a " and then the date.
        if (stop < end && chars[stop] == "}") {
            // Byte offsets are recovered from the views, which must point into body; the added 1
            // steps over the one-byte opening brace.
            const auto innerBegin = static_cast<std::size_t>(character.data() - body.data()) + 1;
            const auto innerEnd = static_cast<std::size_t>(chars[stop].data() - body.data());
            if (auto found = placeholder(body.substr(innerBegin, innerEnd - innerBegin))) {
                // Text gathered so far goes out first, which keeps the pieces in order and leaves
                // no two literals side by side.
                flush();
                pieces.emplace_back(std::move(*found));
                i = stop + 1;
                continue;
            }
        }
        // Not a placeholder: the brace is text and the scan goes on right after it.
        literal += '{';
        ++i;
    }
    // Text after the last placeholder is still waiting in literal.
    flush();
    return pieces;
}

std::vector<std::string> placeholders(std::string_view body) {
    std::vector<std::string> out;
    for (const Piece& piece : parse(body)) {
        if (const auto* found = std::get_if<Placeholder>(&piece)) {
            // Distinct means distinct as written: "{date}" and "{Date}" are both listed although
            // they expand alike.
            if (std::ranges::find(out, found->raw) == out.end()) {
                out.push_back(found->raw);
            }
        }
    }
    return out;
}

SnippetExpansion expand(std::string_view body, const SnippetContext& context, const UuidSource& uuids) {
    SnippetExpansion expansion;
    expansion.text.reserve(body.size());
    // One formatter serves the whole body, so repeated placeholders share its cached texts.
    const Formatter formatter(context, uuids);
    for (const Piece& piece : parse(body)) {
        if (const auto* literal = std::get_if<Literal>(&piece)) {
            expansion.text += literal->text;
            continue;
        }
        const auto& found = std::get<Placeholder>(piece);
        if (found.name == cursorName) {
            // The first cursor wins and later ones leave no trace. The offset is measured in the
            // expanded text, not the body: "Hi {cursor}there" gives 3, and values inserted before
            // the cursor count in full.
            if (!expansion.cursorOffset) {
                expansion.cursorOffset = static_cast<std::int64_t>(Text::utf16Length(expansion.text));
            }
            continue;
        }
        // Values are appended, never scanned again: braces in them reach the output unchanged.
        expansion.text += formatter.value(found, context.clipboard);
    }
    return expansion;
}

// The context's calendar system, shown in the context's zone, and the locale that carries
// that calendar so the formatters pick its patterns.
//
// Building an ICU date formatter loads locale data and costs far more than formatting, and
// `now` is fixed for the expansion: each text is formatted once, the pattern formatter is
// built once and re-pointed at each new pattern.
struct Formatter::Calendar {
    // Carries the context's calendar as a keyword when one was given and ICU accepted it.
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    // Null when ICU could not create one; formatters then keep their own calendar, and the year,
    // month and day placeholders come out empty.
    std::unique_ptr<icu::Calendar> calendar;
    // Milliseconds since 1970, the unit of ICU's UDate.
    UDate now = 0;
    // The key is the date style followed by the time style.
    std::map<std::pair<DateStyle, DateStyle>, std::string> byStyle;
    // A stored nullopt marks a refused pattern, so it is not tried again. std::less<> lets find
    // take a string_view without building a string.
    std::map<std::string, std::optional<std::string>, std::less<>> byPattern;
    std::unique_ptr<icu::SimpleDateFormat> patternFormat;
    // Keeps a failed construction from being repeated for every new pattern.
    bool patternFormatFailed = false;

    // A formatter showing `now` as this calendar does.
    template <class Format> void adopt(Format& format) const {
        if (calendar) {
            format.setCalendar(*calendar);
        }
        // The zone is set outside the test above, so a formatter left with its own calendar still
        // shows the context's zone.
        format.setTimeZone(*zone);
    }
};

Formatter::Formatter(const SnippetContext& context, UuidSource uuids)
    : context_(context), uuids_(std::move(uuids)), calendar_(std::make_unique<Calendar>()) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->locale = icu::Locale(context.locale.c_str());
    if (!context.calendar.empty()) {
        calendar_->locale.setKeywordValue("calendar", context.calendar.c_str(), status);
        status = U_ZERO_ERROR; // a calendar ICU cannot name leaves the locale's own
    }
    // An unknown zone id gives ICU's "Etc/Unknown", which behaves as UTC.
    calendar_->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(context.timeZone)));
    // Locale and zone have to be complete by now, because the calendar is created from both.
    calendar_->calendar.reset(icu::Calendar::createInstance(*calendar_->zone, calendar_->locale, status));
    if (U_FAILURE(status)) {
        calendar_->calendar.reset();
    }
    calendar_->now = context.now.unixSeconds() * 1000.0;
    if (calendar_->calendar) {
        status = U_ZERO_ERROR;
        // A new ICU calendar stands at the current time, so it is moved to the context's instant
        // before any field is read from it.
        calendar_->calendar->setTime(calendar_->now, status);
    }
}

// Defined here because unique_ptr can destroy a Calendar only where that type is complete.
Formatter::~Formatter() = default;

std::string Formatter::formatted(DateStyle dateStyle, DateStyle timeStyle) const {
    const auto key = std::pair(dateStyle, timeStyle);
    if (const auto found = calendar_->byStyle.find(key); found != calendar_->byStyle.end()) {
        return found->second;
    }
    // ICU hands over ownership of the formatter. If it returns null, the text stays empty, and
    // that result is cached as well.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), calendar_->locale));
    std::string text;
    if (format) {
        calendar_->adopt(*format);
        icu::UnicodeString out;
        format->format(calendar_->now, out);
        text = utf8(out);
    }
    return calendar_->byStyle.emplace(key, std::move(text)).first->second;
}

std::optional<std::string> Formatter::formatted(std::string_view pattern) const {
    if (const auto found = calendar_->byPattern.find(pattern); found != calendar_->byPattern.end()) {
        return found->second;
    }
    // Stores refusals as well as texts, so each exit below goes through it.
    const auto remember = [&](std::optional<std::string> text) {
        return calendar_->byPattern.emplace(std::string(pattern), std::move(text)).first->second;
    };
    const icu::UnicodeString unicodePattern = icu::UnicodeString::fromUTF8(pattern);
    UErrorCode status = U_ZERO_ERROR;
    if (!calendar_->patternFormat && !calendar_->patternFormatFailed) {
        // Built without a pattern, so that a failure says nothing about the pattern asked for.
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), calendar_->locale, status);
        if (U_FAILURE(status)) {
            calendar_->patternFormatFailed = true;
        } else {
            calendar_->adopt(*format);
            calendar_->patternFormat = std::move(format);
        }
    }
    if (!calendar_->patternFormat) {
        return remember(std::nullopt);
    }
    icu::SimpleDateFormat& format = *calendar_->patternFormat;
    // Only the pattern changes; the locale, calendar and zone set when the formatter was built
    // stay. This call reports no error, so a refusal shows up in the status of the format call
    // below.
    format.applyPattern(unicodePattern);
    icu::UnicodeString out;
    icu::FieldPosition position;
    status = U_ZERO_ERROR;
    format.format(calendar_->now, out, position, status);
    if (U_FAILURE(status)) {
        return remember(std::nullopt);
    }
    return remember(utf8(out));
}

std::string Formatter::value(const Placeholder& placeholder,
                             const std::optional<std::string>& clipboard) const {
    // The format is handled before the name, so "{date:HH}" and "{time:HH}" give the same text.
    if (placeholder.format) {
        // A pattern the formatter refuses leaves the placeholder as written.
        return formatted(*placeholder.format).value_or("{" + placeholder.raw + "}");
    }
    const std::string_view name = placeholder.name;
    if (name == "date") {
        return formatted(DateStyle::mediumStyle, DateStyle::none);
    }
    if (name == "time") {
        return formatted(DateStyle::none, DateStyle::shortStyle);
    }
    if (name == "datetime") {
        return formatted(DateStyle::mediumStyle, DateStyle::shortStyle);
    }
    if (name == "iso8601") {
        int32_t rawOffset = 0;
        int32_t dstOffset = 0;
        UErrorCode status = U_ZERO_ERROR;
        // false says that now is UTC, not local time. The two parts add up to the full offset: one
        // hour of standard offset plus one of daylight saving is 7200000 ms, written "+02:00". A
        // failed lookup falls back to UTC.
        calendar_->zone->getOffset(calendar_->now, false, rawOffset, dstOffset, status);
        return internetDateTime(context_.now, U_SUCCESS(status) ? rawOffset + dstOffset : 0);
    }
    if (name == "weekday") {
        // Shares its cache entry with "{date:EEEE}".
        return formatted(weekdayPattern).value_or("");
    }
    if (name == "year" || name == "month" || name == "day") {
        if (!calendar_->calendar) {
            return {};
        }
        UErrorCode status = U_ZERO_ERROR;
        // These fields follow the context's calendar, so a non-Gregorian one gives its own year,
        // month and day numbers.
        const icu::Calendar& calendar = *calendar_->calendar;
        if (name == "year") {
            return NumberFormat::integer(calendar.get(UCAL_YEAR, status));
        }
        if (name == "month") {
            return twoDigits(calendar.get(UCAL_MONTH, status) + 1); // ICU counts months from 0
        }
        return twoDigits(calendar.get(UCAL_DATE, status));
    }
    if (name == "clipboard") {
        return clipboard.value_or("");
    }
    if (name == "uuid") {
        // Calling an empty std::function throws, hence the test. The source is asked again for
        // each placeholder, and nothing is cached.
        return (uuids_ ? uuids_() : Uuid::random()).uuidString();
    }
    // "cursor" ends here with no text; expand deals with it before asking for a value.
    return {};
}

} // namespace orvel::SnippetExpander
