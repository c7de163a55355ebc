#include "OrvelCore/Text/TextTransform.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Detection/Base64Detector.h"
#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Detection/JSONFormatting.h"
#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Url.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_set>
#include <utility>

namespace orvel::TextTransform {
namespace {

using CharacterClasses::characters;
using CharacterClasses::firstCodePoint;
using CharacterClasses::isLetter;
using CharacterClasses::isNumeric;
using CharacterClasses::isWhiteSpace;

struct TransformInfo {
    std::string_view raw;
    std::string_view title;
    Group group;
};

// Indexed by the enumeration's value.
constexpr TransformInfo transforms[] = {
    {"uppercase", "UPPERCASE", Group::case_},
    {"lowercase", "lowercase", Group::case_},
    {"titleCase", "Title Case", Group::case_},
    {"sentenceCase", "Sentence case", Group::case_},
    {"camelCase", "camelCase", Group::case_},
    {"snakeCase", "snake_case", Group::case_},
    {"kebabCase", "kebab-case", Group::case_},
    {"trimWhitespace", "Trim Whitespace", Group::whitespace},
    {"collapseWhitespace", "Collapse Whitespace", Group::whitespace},
    {"removeLineBreaks", "Remove Line Breaks", Group::whitespace},
    {"urlEncode", "URL Encode", Group::encoding},
    {"urlDecode", "URL Decode", Group::encoding},
    {"base64Encode", "Base64 Encode", Group::encoding},
    {"base64Decode", "Base64 Decode", Group::encoding},
    {"jsonPretty", "Pretty-print JSON", Group::json},
    {"jsonMinify", "Minify JSON", Group::json},
    {"sortLines", "Sort Lines (A→Z)", Group::lines},
    {"sortLinesDescending", "Sort Lines (Z→A)", Group::lines},
    {"reverseLines", "Reverse Lines", Group::lines},
    {"removeDuplicateLines", "Remove Duplicate Lines", Group::lines},
    {"removeEmptyLines", "Remove Empty Lines", Group::lines},
    {"smartQuotesToStraight", "Straighten Quotes", Group::cleanup},
    {"stripMarkdown", "Strip Markdown", Group::cleanup},
};

struct GroupInfo {
    std::string_view raw;
    std::string_view title;
};

constexpr GroupInfo groups[] = {
    {"case", "Case"}, {"whitespace", "Whitespace"}, {"encoding", "Encoding"},
    {"json", "JSON"}, {"lines", "Lines"},           {"cleanup", "Cleanup"},
};

const TransformInfo& info(Transform transform) {
    return transforms[static_cast<std::size_t>(transform)];
}
const GroupInfo& info(Group group) {
    return groups[static_cast<std::size_t>(group)];
}

constexpr std::string_view jsonIndentUnit = "  ";
// Least number of Base64 characters: offering needs a plausible run, an explicit decode does not.
constexpr std::int64_t base64OfferMinimum = 8;
constexpr std::int64_t base64ApplyMinimum = 1;
// The palette needs at least this many lines before it offers the line transforms.
constexpr std::size_t lineTransformMinimum = 2;

bool isAsciiByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

bool isApostrophe(std::string_view character) {
    return character == "'" || character == "\u2019";
}

// Full case mapping of one character; ASCII skips ICU.
std::string upper(std::string_view character) {
    if (character.size() == 1 && isAsciiByte(character[0])) {
        const char c = character[0];
        return std::string(1, Ascii::upper(c));
    }
    return Text::uppercased(character);
}

std::string lower(std::string_view character) {
    if (character.size() == 1 && isAsciiByte(character[0])) {
        const char c = character[0];
        return std::string(1, Ascii::lower(c));
    }
    return Text::lowercased(character);
}

bool isSingleCodePoint(std::string_view character) {
    return !character.empty() && Text::decodeCodePoint(character, 0).length == character.size();
}

// Uppercase: one code point with the Uppercase property, or a character that its uppercase
// mapping leaves alone and its lowercase mapping changes. Lowercase likewise, mirrored.
bool isUppercase(std::string_view character) {
    if (isSingleCodePoint(character) &&
        u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_UPPERCASE)) {
        return true;
    }
    return upper(character) == character && lower(character) != character;
}

bool isLowercase(std::string_view character) {
    if (isSingleCodePoint(character) &&
        u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_LOWERCASE)) {
        return true;
    }
    return lower(character) == character && upper(character) != character;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

// The lines written back with the separator, and the final break again when there was one.
std::string rejoined(const std::vector<std::string>& parts, const LineSplit& split) {
    std::string out = joined(parts, split.separator);
    if (split.trailingBreak) {
        out += split.separator;
    }
    return out;
}

std::string titleCased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inWord = false;
    Text::forEachCharacter(text, [&](std::string_view character) {
        const char32_t first = firstCodePoint(character);
        if (isLetter(first)) {
            out += inWord ? lower(character) : upper(character);
            inWord = true;
        } else if (isNumeric(first)) {
            out += character;
            inWord = true;
        } else {
            out += character;
            if (!isApostrophe(character)) {
                inWord = false;
            }
        }
        return true;
    });
    return out;
}

std::string sentenceCased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool capitaliseNext = true;
    bool afterTerminator = false;
    Text::forEachCharacter(text, [&](std::string_view character) {
        const char32_t first = firstCodePoint(character);
        if (isLetter(first)) {
            out += capitaliseNext ? upper(character) : lower(character);
            capitaliseNext = false;
            afterTerminator = false;
            return true;
        }
        out += character;
        if (Text::isNewline(first)) {
            capitaliseNext = true;
        } else if (character == "." || character == "!" || character == "?") {
            afterTerminator = true;
        } else if (isWhiteSpace(first) && afterTerminator) {
            capitaliseNext = true;
        }
        return true;
    });
    return out;
}

std::string camelCased(std::string_view text) {
    const std::vector<std::string> parts = words(text);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i == 0) {
            out += Text::lowercased(parts[i]);
            continue;
        }
        const std::string_view first = Text::prefixCharacters(parts[i], 1);
        out += upper(first);
        out += Text::lowercased(std::string_view(parts[i]).substr(first.size()));
    }
    return out;
}

std::string lowerWordsJoined(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts = words(text);
    for (auto& part : parts) {
        part = Text::lowercased(part);
    }
    return joined(parts, separator);
}

std::string_view withoutTrailingWhiteSpace(std::string_view line) {
    const std::vector<std::string_view> chars = characters(line);
    std::size_t end = chars.size();
    while (end > 0 && isWhiteSpace(firstCodePoint(chars[end - 1]))) {
        --end;
    }
    return end == 0 ? line.substr(0, 0)
                    : line.substr(0, static_cast<std::size_t>(chars[end - 1].data() - line.data()) +
                                         chars[end - 1].size());
}

std::string trimmedWhitespace(std::string_view text) {
    const LineSplit split = lines(text);
    std::vector<std::string> parts;
    parts.reserve(split.lines.size());
    for (const auto& line : split.lines) {
        parts.emplace_back(withoutTrailingWhiteSpace(line));
    }
    return std::string(Text::trimmed(rejoined(parts, split)));
}

// The runs of characters that are not white space, joined with one space.
std::string collapsedLine(std::string_view line) {
    std::string out;
    bool pendingSpace = false;
    Text::forEachCharacter(line, [&](std::string_view character) {
        if (isWhiteSpace(firstCodePoint(character))) {
            pendingSpace = !out.empty();
            return true;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        out += character;
        return true;
    });
    return out;
}

std::string collapsedWhitespace(std::string_view text) {
    const LineSplit split = lines(text);
    std::vector<std::string> kept;
    for (const auto& line : split.lines) {
        std::string collapsed = collapsedLine(line);
        // A blank line survives only after a line with text: leading blanks vanish, runs become one.
        if (collapsed.empty() && (kept.empty() || kept.back().empty())) {
            continue;
        }
        kept.push_back(std::move(collapsed));
    }
    while (!kept.empty() && kept.back().empty()) {
        kept.pop_back();
    }
    return joined(kept, split.separator);
}

std::string withoutLineBreaks(std::string_view text) {
    const LineSplit split = lines(text);
    std::vector<std::string> kept;
    for (const auto& line : split.lines) {
        const std::string_view trimmed = Text::trimmedSpacesAndTabs(line);
        if (!trimmed.empty()) {
            kept.emplace_back(trimmed);
        }
    }
    return joined(kept, " ");
}

// Case and width are ignored and digit runs compare by value; identical strength then
// breaks the remaining ties, so only canonically equivalent lines compare equal.
std::unique_ptr<icu::Collator> makeCollator(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where =
        locale.empty() ? icu::Locale::getRoot() : icu::Locale(std::string(locale).c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
    if (U_FAILURE(status) || !collator) {
        return nullptr;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::IDENTICAL);
    return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

std::string sortedLines(std::string_view text, std::string_view locale, bool descending) {
    const LineSplit split = lines(text);
    const std::unique_ptr<icu::Collator> collator = makeCollator(locale);
    // Sort keys, made once per line, compare as byte strings.
    std::vector<std::string> keys;
    keys.reserve(split.lines.size());
    for (const auto& line : split.lines) {
        if (!collator) {
            keys.push_back(line);
            continue;
        }
        const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(line);
        const int32_t length = collator->getSortKey(unicode, nullptr, 0);
        std::string key(static_cast<std::size_t>(length), '\0');
        collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
        keys.push_back(std::move(key));
    }
    std::vector<std::size_t> order(split.lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return descending ? keys[b] < keys[a] : keys[a] < keys[b];
    });
    std::vector<std::string> parts;
    parts.reserve(order.size());
    for (const std::size_t index : order) {
        parts.push_back(split.lines[index]);
    }
    return rejoined(parts, split);
}

std::string reversedLines(std::string_view text) {
    LineSplit split = lines(text);
    std::ranges::reverse(split.lines);
    return rejoined(split.lines, split);
}

std::string withoutDuplicateLines(std::string_view text) {
    const LineSplit split = lines(text);
    std::unordered_set<std::string> seen; // NFC forms: canonically equivalent lines are equal
    std::vector<std::string> kept;
    for (const auto& line : split.lines) {
        if (seen.insert(Text::nfc(line)).second) {
            kept.push_back(line);
        }
    }
    return rejoined(kept, split);
}

bool hasNonWhiteSpace(std::string_view line) {
    bool found = false;
    Text::forEachCharacter(line, [&](std::string_view character) {
        found = !isWhiteSpace(firstCodePoint(character));
        return !found;
    });
    return found;
}

std::string withoutEmptyLines(std::string_view text) {
    const LineSplit split = lines(text);
    std::vector<std::string> kept;
    for (const auto& line : split.lines) {
        if (hasNonWhiteSpace(line)) {
            kept.push_back(line);
        }
    }
    return rejoined(kept, split);
}

std::string straightenedQuotes(std::string_view text) {
    static constexpr std::string_view singles[] = {"\u2018", "\u2019", "\u201A", "\u201B", "\u2032"};
    static constexpr std::string_view doubles[] = {"\u201C", "\u201D", "\u201E", "\u201F", "\u2033"};
    std::string out;
    out.reserve(text.size());
    Text::forEachCharacter(text, [&](std::string_view character) {
        if (std::ranges::find(singles, character) != std::end(singles)) {
            out += '\'';
        } else if (std::ranges::find(doubles, character) != std::end(doubles)) {
            out += '"';
        } else {
            out += character;
        }
        return true;
    });
    return out;
}

// Markdown stripping runs a fixed list of ICU patterns per line. The patterns are compiled
// once for the process; each call makes its own matchers, which are not thread-safe.
struct Replacement {
    const char16_t* pattern;
    const char16_t* with;
};

constexpr Replacement lineReplacements[] = {
    {uR"(^(\s*>)+\s?)", u""},                        // quote markers, nested ones too
    {uR"(^\s{0,3}#{1,6}\s+)", u""},                  // heading markers
    {uR"(\s+#+\s*$)", u""},                          // a heading's closing hashes
    {uR"(^(\s*)[-*+]\s+\[[xX]\]\s+)", u"$1\u2611 "}, // finished task item
    {uR"(^(\s*)[-*+]\s+\[ \]\s+)", u"$1\u2610 "},    // open task item
    {uR"(^(\s*)[-*+]\s+)", u"$1\u2022 "},            // bullet
};

constexpr Replacement inlineReplacements[] = {
    {uR"(!\[([^\]]*)\]\([^)]*\))", u"$1"},                            // image
    {uR"(\[([^\]]+)\]\([^)]*\))", u"$1"},                             // inline link
    {uR"(\[([^\]]+)\]\[[^\]]*\])", u"$1"},                            // reference link
    {uR"(<((?:https?|mailto):[^>\s]+)>)", u"$1"},                     // automatic link
    {uR"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)", u"$2"},                     // strong emphasis
    {uR"(~~(?=\S)(.+?)(?<=\S)~~)", u"$1"},                            // strikethrough
    {uR"((?<![\w*])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\w*]))", u"$1"}, // emphasis, asterisks
    {uR"((?<![\w_])_(?=[^\s_])(.+?)(?<=[^\s_])_(?![\w_]))", u"$1"},   // emphasis, underscores
};

constexpr const char16_t* horizontalRulePattern = uR"(^([-*_])( ?\1){2,}$)";
constexpr const char16_t* linkDefinitionPattern = uR"(^\[[^\]]+\]:\s+\S+)";

constexpr std::size_t lineReplacementCount = std::size(lineReplacements);
constexpr std::size_t inlineReplacementCount = std::size(inlineReplacements);
constexpr std::size_t markdownPatternCount = lineReplacementCount + inlineReplacementCount + 2;

// In order: the line replacements, the inline replacements, the rule, the link definition.
const std::array<std::unique_ptr<icu::RegexPattern>, markdownPatternCount>& markdownPatterns() {
    static const auto compiled = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, markdownPatternCount> out;
        std::size_t i = 0;
        auto compile = [&](const char16_t* source) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError error;
            out[i++].reset(icu::RegexPattern::compile(icu::UnicodeString(source), 0, error, status));
        };
        for (const auto& r : lineReplacements) {
            compile(r.pattern);
        }
        for (const auto& r : inlineReplacements) {
            compile(r.pattern);
        }
        compile(horizontalRulePattern);
        compile(linkDefinitionPattern);
        return out;
    }();
    return compiled;
}

// Some of the patterns backtrack quadratically on a long line with openers and no closer
// ("**a **a **a ..." or a long run of spaces): tens of seconds for 50 KB. The engine reports
// every 10,000 steps; one strip gets a budget of such ticks that grows with the text, and a
// match that would overrun it is abandoned, so that replacement leaves its line as it was.
constexpr std::int64_t markdownBaseTicks = 500;    // 5 million steps for any text
constexpr std::int64_t markdownBytesPerTick = 500; // and 20 more per byte of text

class MarkdownStripper {
public:
    explicit MarkdownStripper(std::size_t textBytes)
        : ticksLeft_(markdownBaseTicks + static_cast<std::int64_t>(textBytes) / markdownBytesPerTick) {
        const auto& patterns = markdownPatterns();
        for (std::size_t i = 0; i < markdownPatternCount; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            if (patterns[i]) {
                matchers_[i].reset(patterns[i]->matcher(status));
            }
            if (matchers_[i]) {
                matchers_[i]->setMatchCallback(&onTick, &ticksLeft_, status);
            }
        }
    }
    MarkdownStripper(const MarkdownStripper&) = delete;
    MarkdownStripper& operator=(const MarkdownStripper&) = delete;

    std::string strip(std::string_view text) {
        const LineSplit split = lines(text);
        std::vector<std::string> kept;
        kept.reserve(split.lines.size());
        bool inFence = false;
        for (const auto& line : split.lines) {
            const std::string_view probe = Text::trimmedSpacesAndTabs(line);
            if (probe.starts_with("```") || probe.starts_with("~~~")) {
                inFence = !inFence;
                continue;
            }
            if (inFence) {
                kept.push_back(line);
                continue;
            }
            const icu::UnicodeString probeText = icu::UnicodeString::fromUTF8(probe);
            if (finds(lineReplacementCount + inlineReplacementCount, probeText) ||
                finds(lineReplacementCount + inlineReplacementCount + 1, probeText)) {
                continue;
            }
            kept.push_back(lineStage(line));
        }
        return rejoined(kept, split);
    }

private:
    bool finds(std::size_t index, const icu::UnicodeString& text) {
        icu::RegexMatcher* matcher = matchers_[index].get();
        if (!matcher) {
            return false;
        }
        UErrorCode status = U_ZERO_ERROR;
        matcher->reset(text);
        const bool found = matcher->find(0, status);
        matcher->reset(emptyText_); // drop the reference to `text`
        return U_SUCCESS(status) && found;
    }

    void replace(std::size_t index, const char16_t* with, icu::UnicodeString& text) {
        icu::RegexMatcher* matcher = matchers_[index].get();
        if (!matcher) {
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        matcher->reset(text);
        icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(with), status);
        if (U_SUCCESS(status)) {
            text = std::move(replaced);
        }
        matcher->reset(emptyText_); // drop the reference to `text`
    }

    std::string lineStage(std::string_view line) {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
        for (std::size_t i = 0; i < lineReplacementCount; ++i) {
            replace(i, lineReplacements[i].with, text);
        }
        std::string stage;
        text.toUTF8String(stage);
        return codeSpans(stage);
    }

    // Code spans are copied untouched; the text around them goes through the inline stage.
    std::string codeSpans(std::string_view line) {
        if (line.find('`') == std::string_view::npos) {
            return inlineStage(line);
        }
        std::string out;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t open = line.find('`', at);
            if (open == std::string_view::npos) {
                out += inlineStage(line.substr(at));
                break;
            }
            out += inlineStage(line.substr(at, open - at));
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string_view::npos) {
                out += inlineStage(line.substr(open));
                break;
            }
            out += line.substr(open + 1, close - open - 1);
            at = close + 1;
        }
        return out;
    }

    std::string inlineStage(std::string_view piece) {
        if (piece.find_first_of("[]<*_~!") == std::string_view::npos) {
            return std::string(piece);
        }
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(piece);
        for (std::size_t i = 0; i < inlineReplacementCount; ++i) {
            replace(lineReplacementCount + i, inlineReplacements[i].with, text);
        }
        std::string out;
        text.toUTF8String(out);
        return out;
    }

    static UBool U_CALLCONV onTick(const void* context, int32_t) {
        auto* ticksLeft = static_cast<std::int64_t*>(const_cast<void*>(context));
        return --*ticksLeft >= 0;
    }

    std::int64_t ticksLeft_;
    const icu::UnicodeString emptyText_; // outlives the matchers, which point at it when idle
    std::array<std::unique_ptr<icu::RegexMatcher>, markdownPatternCount> matchers_;
};

bool hasPercentEscape(std::string_view text) {
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (at + 2 < text.size() && isHex(text[at + 1]) && isHex(text[at + 2])) {
            return true;
        }
    }
    return false;
}

bool isLineTransform(Transform transform) {
    switch (transform) {
    case Transform::removeLineBreaks:
    case Transform::sortLines:
    case Transform::sortLinesDescending:
    case Transform::reverseLines:
    case Transform::removeDuplicateLines:
    case Transform::removeEmptyLines: return true;
    default: return false;
    }
}

} // namespace

const std::array<Transform, 23> allCases = [] {
    std::array<Transform, 23> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<Transform>(i);
    }
    return out;
}();

const std::array<Group, 6> allGroups = {Group::case_, Group::whitespace, Group::encoding,
                                        Group::json,  Group::lines,      Group::cleanup};

std::string_view rawValue(Transform transform) {
    return info(transform).raw;
}
std::string_view title(Transform transform) {
    return info(transform).title;
}
Group group(Transform transform) {
    return info(transform).group;
}
std::string_view rawValue(Group group) {
    return info(group).raw;
}
std::string_view title(Group group) {
    return info(group).title;
}

std::optional<Transform> transformFromRaw(std::string_view raw) {
    for (const Transform transform : allCases) {
        if (rawValue(transform) == raw) {
            return transform;
        }
    }
    return std::nullopt;
}

std::optional<Group> groupFromRaw(std::string_view raw) {
    for (const Group group : allGroups) {
        if (rawValue(group) == raw) {
            return group;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, Transform transform) {
    json = rawValue(transform);
}

std::expected<Transform, DecodingError> decodeTransform(const nlohmann::json& json) {
    auto raw = JsonDecoding::readString(json);
    if (!raw) {
        return std::unexpected(raw.error());
    }
    if (auto transform = transformFromRaw(*raw)) {
        return *transform;
    }
    return std::unexpected(DecodingError::dataCorrupted);
}

void from_json(const nlohmann::json& json, Transform& transform) {
    JsonDecoding::assignOrThrow(decodeTransform(json), transform);
}

// Line breaks are always characters of their own (CR LF together), so the split can walk
// code points instead of grapheme clusters.
namespace {

// Calls `line` with each line of the text, without its break; returns the separator a
// rejoin uses and whether the text ended in a break (dropped before splitting).
template <class OnLine> std::pair<std::string_view, bool> splitLines(std::string_view text, OnLine&& line) {
    const std::string_view separator = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    bool trailingBreak = false;
    std::string_view body = text;
    if (!body.empty()) {
        std::size_t last = body.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(body[last]) & 0xC0) == 0x80) {
            --last;
        }
        const auto decoded = Text::decodeCodePoint(body, last);
        if (last + decoded.length == body.size() && Text::isNewline(decoded.codePoint)) {
            const bool crlf = decoded.codePoint == U'\n' && last > 0 && body[last - 1] == '\r';
            body.remove_suffix(crlf ? 2 : decoded.length);
            trailingBreak = true;
        }
    }
    std::size_t start = 0;
    for (std::size_t at = 0; at < body.size();) {
        const auto decoded = Text::decodeCodePoint(body, at);
        if (!Text::isNewline(decoded.codePoint)) {
            at += decoded.length;
            continue;
        }
        line(body.substr(start, at - start));
        at += decoded.length;
        if (decoded.codePoint == U'\r' && at < body.size() && body[at] == '\n') {
            ++at;
        }
        start = at;
    }
    line(body.substr(start));
    return {separator, trailingBreak};
}

// As lines(text).lines.size(), without building the lines: the palette asks this of every
// selected clip on the main thread.
std::size_t lineCount(std::string_view text) {
    std::size_t count = 0;
    splitLines(text, [&](std::string_view) { ++count; });
    return count;
}

} // namespace

LineSplit lines(std::string_view text) {
    LineSplit split;
    const auto [separator, trailingBreak] =
        splitLines(text, [&](std::string_view line) { split.lines.emplace_back(line); });
    split.separator = separator;
    split.trailingBreak = trailingBreak;
    return split;
}

std::vector<std::string> words(std::string_view text) {
    const std::vector<std::string_view> chars = characters(text);
    std::vector<std::string> out;
    std::string current;
    std::optional<std::string_view> previous;
    auto finish = [&] {
        if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view character = chars[i];
        if (isApostrophe(character)) {
            continue;
        }
        const char32_t first = firstCodePoint(character);
        if (!isLetter(first) && !isNumeric(first)) {
            finish();
            previous.reset();
            continue;
        }
        if (previous) {
            const bool upperHere = isUppercase(character);
            const bool previousIsNumber = isNumeric(firstCodePoint(*previous));
            const bool acronymEnds =
                upperHere && isUppercase(*previous) && i + 1 < chars.size() && isLowercase(chars[i + 1]);
            if ((isLowercase(*previous) && upperHere) || (previousIsNumber && upperHere) || acronymEnds) {
                finish();
            }
        }
        current += character;
        previous = character;
    }
    finish();
    return out;
}

std::optional<std::string> apply(Transform transform, std::string_view text, std::string_view locale) {
    switch (transform) {
    case Transform::uppercase: return Text::uppercased(text);
    case Transform::lowercase: return Text::lowercased(text);
    case Transform::titleCase: return titleCased(text);
    case Transform::sentenceCase: return sentenceCased(text);
    case Transform::camelCase: return camelCased(text);
    case Transform::snakeCase: return lowerWordsJoined(text, "_");
    case Transform::kebabCase: return lowerWordsJoined(text, "-");
    case Transform::trimWhitespace: return trimmedWhitespace(text);
    case Transform::collapseWhitespace: return collapsedWhitespace(text);
    case Transform::removeLineBreaks: return withoutLineBreaks(text);
    case Transform::urlEncode: return Percent::encode(text);
    case Transform::urlDecode: return Percent::decode(text);
    case Transform::base64Encode: return Base64::encode(asBytes(text));
    case Transform::base64Decode: return Base64Detector::decodedText(text, base64ApplyMinimum);
    case Transform::jsonPretty: return reformatJSON(text, jsonIndentUnit);
    case Transform::jsonMinify: return reformatJSON(text, std::nullopt);
    case Transform::sortLines: return sortedLines(text, locale, false);
    case Transform::sortLinesDescending: return sortedLines(text, locale, true);
    case Transform::reverseLines: return reversedLines(text);
    case Transform::removeDuplicateLines: return withoutDuplicateLines(text);
    case Transform::removeEmptyLines: return withoutEmptyLines(text);
    case Transform::smartQuotesToStraight: return straightenedQuotes(text);
    case Transform::stripMarkdown: return MarkdownStripper(text.size()).strip(text);
    }
    return std::nullopt;
}

std::vector<Transform> applicable(std::string_view text) {
    std::vector<Transform> out;
    if (text.empty()) {
        return out;
    }
    const std::size_t count = lineCount(text);
    std::optional<std::optional<std::string_view>> json; // one acceptance test serves both JSON transforms
    for (const Transform transform : allCases) {
        bool offered = true;
        if (isLineTransform(transform)) {
            offered = count >= lineTransformMinimum;
        } else if (transform == Transform::urlDecode) {
            offered = hasPercentEscape(text) && Percent::decode(text).has_value();
        } else if (transform == Transform::base64Decode) {
            offered = Base64Detector::decodedText(text, base64OfferMinimum).has_value();
        } else if (transform == Transform::jsonPretty || transform == Transform::jsonMinify) {
            if (!json) {
                json = jsonBytes(text);
            }
            // A deep document of short lines can have a pretty form too large to give.
            offered = json->has_value() &&
                      (transform == Transform::jsonMinify || reformattedFits(**json, jsonIndentUnit));
        }
        if (offered) {
            out.push_back(transform);
        }
    }
    return out;
}

} // namespace orvel::TextTransform
