/*
 * Rewrites a text in one of 23 ways, such as changing case, cleaning white space, sorting lines or
 * stripping Markdown, and works out which of them suit a given text. apply picks a function per
 * transform, while applicable uses tests and trial decodes to build the offered list. Line-based
 * functions share one path: lineShape notes the separator and final break, forEachLine cuts the
 * body into views, and LineWriter can join them again. The views point into the caller's text,
 * which has to outlive the work. Names, titles and groups come from tables indexed by enumeration
 * value.
 */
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
#include <deque>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvel::TextTransform {
namespace {

using CharacterClasses::characters;
using CharacterClasses::firstCodePoint;
using CharacterClasses::isLetter;
using CharacterClasses::isNumeric;
using CharacterClasses::isWhiteSpace;

// raw is the string that to_json writes and transformFromRaw looks up, so changing one makes
// values stored under the old string fail to decode. Nothing here parses title.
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

// Rows have to stay in the order of the Group enumeration, since info casts the value to an index.
// allGroups lists the groups separately and needs the same additions.
constexpr GroupInfo groups[] = {
    {"case", "Case"}, {"whitespace", "Whitespace"}, {"encoding", "Encoding"},
    {"json", "JSON"}, {"lines", "Lines"},           {"cleanup", "Cleanup"},
};

// The cast value indexes the table with no range check, so only a named enumerator is a valid
// argument. Strings become one through transformFromRaw, which gives an empty optional for an
// unknown name.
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

bool isAscii(std::string_view text) {
    return std::ranges::all_of(text, isAsciiByte);
}

// How a text's lines are written back: the separator (CR LF when the text holds that pair
// anywhere, else LF) and whether the text ended in a break, which is dropped from `body`
// before splitting.
struct LineShape {
    std::string_view separator;
    bool trailingBreak = false;
    std::string_view body;
};

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last code point,
// then checks that it reaches exactly to the end and is a break. Only one final break is removed:
// "a\n\n" leaves the body "a\n", which still holds two lines, the second empty. For "a\r\nb\n" the
// separator is CR LF, because the pair occurs once, and the lone LF at the end is written back as
// CR LF too.
LineShape lineShape(std::string_view text) {
    LineShape shape{text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n", false, text};
    std::string_view& body = shape.body;
    if (!body.empty()) {
        std::size_t last = body.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(body[last]) & 0xC0) == 0x80) {
            --last;
        }
        const auto decoded = Text::decodeCodePoint(body, last);
        if (last + decoded.length == body.size() && Text::isNewline(decoded.codePoint)) {
            // CR LF counts as one break, so both bytes go. Removing only the LF would leave a CR
            // for forEachLine to split on, which would add an empty line.
            const bool crlf = decoded.codePoint == U'\n' && last > 0 && body[last - 1] == '\r';
            body.remove_suffix(crlf ? 2 : decoded.length);
            shape.trailingBreak = true;
        }
    }
    return shape;
}

// Calls `line` with each line of `body`, without its break. Line breaks are always characters
// of their own (CR LF together), so the split walks code points, not grapheme clusters.
template <class OnLine> void forEachLine(std::string_view body, OnLine&& line) {
    // start is the first byte of the current line, at the byte being looked at. The call after the
    // loop runs even for an empty body, so a text has at least one line: "" gives one empty line,
    // "a\nb" gives "a" and "b".
    std::size_t start = 0;
    for (std::size_t at = 0; at < body.size();) {
        const auto decoded = Text::decodeCodePoint(body, at);
        if (!Text::isNewline(decoded.codePoint)) {
            at += decoded.length;
            continue;
        }
        line(body.substr(start, at - start));
        at += decoded.length;
        // Steps over the LF of a CR LF pair; otherwise "a\r\nb" would give an empty line between
        // "a" and "b".
        if (decoded.codePoint == U'\r' && at < body.size() && body[at] == '\n') {
            ++at;
        }
        start = at;
    }
    line(body.substr(start));
}

// As lines(text).lines.size(), without building the lines: the palette asks this of every
// selected clip on the main thread.
std::size_t lineCount(std::string_view text) {
    std::size_t count = 0;
    // The final break is dropped first, so "a\n" counts as one line and "a\nb" as two.
    forEachLine(lineShape(text).body, [&](std::string_view) { ++count; });
    return count;
}

// Builds a transformed text line by line: the lines with the separator between them, and
// the final break again when the text had one. A text of a million short lines then costs
// no string or list entry per line.
class LineWriter {
public:
    // capacity is a reserve, not a limit: callers pass the size of the source text, which the
    // output can exceed when lone LFs are written back as CR LF.
    LineWriter(const LineShape& shape, std::size_t capacity) : shape_(shape) { out_.reserve(capacity); }

    void add(std::string_view line) {
        // Tested with a flag and not with out_.empty(), because the first line may itself be
        // empty: "" followed by "a" has to give "\na", not "a".
        if (any_) {
            out_ += shape_.separator;
        }
        out_ += line;
        any_ = true;
    }

    // Callable only on an rvalue, since it moves the buffer out and leaves the writer spent.
    std::string finish() && {
        if (shape_.trailingBreak) {
            out_ += shape_.separator;
        }
        return std::move(out_);
    }

private:
    LineShape shape_;
    std::string out_;
    bool any_ = false;
};

// Every line of a text as a view into it, for the transforms that reorder lines.
std::vector<std::string_view> lineViews(const LineShape& shape) {
    std::vector<std::string_view> lines;
    lines.reserve(lineCount(shape.body));
    forEachLine(shape.body, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

bool isApostrophe(std::string_view character) {
    return character == "'" || character == "\u2019";
}

// Full case mapping of one character; ASCII skips ICU.
std::string upper(std::string_view character) {
    // The result is a string and not a single character because a mapping can change the length:
    // "ß" becomes "SS".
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
    if (character.size() == 1 && isAsciiByte(character[0])) {
        return character[0] >= 'A' && character[0] <= 'Z';
    }
    // A character of several code points, such as E with a combining acute accent, skips the
    // property test and is judged by its mappings. One that neither mapping changes and that lacks
    // both properties, such as a digit, is neither uppercase nor lowercase.
    if (isSingleCodePoint(character) &&
        u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_UPPERCASE)) {
        return true;
    }
    return upper(character) == character && lower(character) != character;
}

bool isLowercase(std::string_view character) {
    if (character.size() == 1 && isAsciiByte(character[0])) {
        return character[0] >= 'a' && character[0] <= 'z';
    }
    if (isSingleCodePoint(character) &&
        u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_LOWERCASE)) {
        return true;
    }
    return lower(character) == character && upper(character) != character;
}

// inWord says whether the next letter continues a word. Digits also start one, so "3rd" does not
// become "3Rd", and an apostrophe leaves the state alone, so "don't" becomes "Don't" and not
// "Don'T". The first code point decides the class of the whole character.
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

// A terminator alone does not raise the next letter; white space has to follow, so "a.b" becomes
// "A.b" while "a. b" becomes "A. B". A line break raises the next letter without a terminator, and
// the start of the text counts as the start of a sentence. Other letters are lowered, those of
// names and acronyms included.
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

// Calls `onWord` with each word of words(text), in order.
template <class OnWord> void forEachWord(std::string_view text, OnWord&& onWord) {
    // Cuts at separators and also inside mixed-case runs. "parseHTTPResponse2Go" gives "parse",
    // "HTTP", "Response2" and "Go": R starts a word because it follows a capital and precedes a
    // lowercase letter, G because it follows a digit. A digit causes no cut, so the 2 stays with
    // the letters before it.
    std::string current;
    std::optional<std::string_view> previous;
    auto finish = [&] {
        if (!current.empty()) {
            // onWord gets a view of current, which is cleared right after, so a callback that
            // keeps the word has to copy it. The empty test stops a run of separators from
            // producing empty words.
            onWord(std::string_view(current));
            current.clear();
        }
    };
    // Each character is taken once the next is known: the acronym rule looks one ahead.
    auto take = [&](std::string_view character, std::optional<std::string_view> next) {
        // Dropped without touching previous, so "don't" becomes the single word "dont" and the
        // letters on both sides are compared as neighbours.
        if (isApostrophe(character)) {
            return;
        }
        const char32_t first = firstCodePoint(character);
        if (!isLetter(first) && !isNumeric(first)) {
            finish();
            // The next word starts with no left neighbour, so the case rules apply only within a
            // run of letters and digits.
            previous.reset();
            return;
        }
        if (previous) {
            const bool upperHere = isUppercase(character);
            const bool previousIsNumber = isNumeric(firstCodePoint(*previous));
            const bool acronymEnds =
                upperHere && isUppercase(*previous) && next && isLowercase(*next);
            if ((isLowercase(*previous) && upperHere) || (previousIsNumber && upperHere) || acronymEnds) {
                finish();
            }
        }
        current += character;
        previous = character;
    };
    std::optional<std::string_view> pending;
    Text::forEachCharacter(text, [&](std::string_view character) {
        if (pending) {
            take(*pending, character);
        }
        pending = character;
        return true;
    });
    // The last character is still held back here. It has no successor, so the acronym rule cannot
    // cut before it: "GoTV" ends with the word "TV".
    if (pending) {
        take(*pending, std::nullopt);
    }
    finish();
}

std::string camelCased(std::string_view text) {
    std::string out;
    forEachWord(text, [&](std::string_view word) {
        // out is empty only before the first word, because forEachWord passes on no empty words.
        // That word is lowered in full, so "HTTP server" becomes "httpServer".
        if (out.empty()) {
            out += Text::lowercased(word);
            return;
        }
        // Cut by character and not by byte, so a first letter of several bytes is raised whole.
        const std::string_view first = Text::prefixCharacters(word, 1);
        out += upper(first);
        out += Text::lowercased(word.substr(first.size()));
    });
    return out;
}

// The words are lowered after the split, because the split needs their case: "parseHTTP now" with
// "_" gives "parse_http_now".
std::string lowerWordsJoined(std::string_view text, std::string_view separator) {
    std::string out;
    bool any = false;
    forEachWord(text, [&](std::string_view word) {
        if (any) {
            out += separator;
        }
        out += Text::lowercased(word);
        any = true;
    });
    return out;
}

std::string_view withoutTrailingWhiteSpace(std::string_view line) {
    if (isAscii(line)) { // every byte is a character of its own
        std::size_t end = line.size();
        while (end > 0 && isWhiteSpace(static_cast<unsigned char>(line[end - 1]))) {
            --end;
        }
        return line.substr(0, end);
    }
    // Trims from the end by whole characters, which have to be listed first. The cut comes from
    // the last kept view, which points into line: for a two-byte "é" and two spaces, that view has
    // offset 0 and size 2, so the first two bytes stay.
    const std::vector<std::string_view> chars = characters(line);
    std::size_t end = chars.size();
    while (end > 0 && isWhiteSpace(firstCodePoint(chars[end - 1]))) {
        --end;
    }
    return end == 0 ? line.substr(0, 0)
                    : line.substr(0, static_cast<std::size_t>(chars[end - 1].data() - line.data()) +
                                         chars[end - 1].size());
}

// Trailing blanks go line by line. Text::trimmed then runs once on the joined text and reaches
// only its outer edges, so the indentation of inner lines is kept.
std::string trimmedWhitespace(std::string_view text) {
    const LineShape shape = lineShape(text);
    LineWriter writer(shape, text.size());
    forEachLine(shape.body, [&](std::string_view line) { writer.add(withoutTrailingWhiteSpace(line)); });
    std::string out = std::move(writer).finish();
    const std::string_view kept = Text::trimmed(out);
    // kept is a view into the local out, so a shortened result is copied into a string of its own.
    // Equal sizes mean that nothing was trimmed.
    return kept.size() == out.size() ? out : std::string(kept);
}

// The runs of characters that are not white space, joined with one space.
std::string collapsedLine(std::string_view line) {
    // White space only sets a flag, and the space is written when the next kept character arrives.
    // While out is empty the flag stays false, so a leading run vanishes, and a trailing run is
    // never written: "  a \t b " gives "a b".
    std::string out;
    bool pendingSpace = false;
    if (isAscii(line)) {
        for (const char c : line) {
            if (isWhiteSpace(static_cast<unsigned char>(c))) {
                pendingSpace = !out.empty();
                continue;
            }
            if (pendingSpace) {
                out += ' ';
                pendingSpace = false;
            }
            out += c;
        }
        return out;
    }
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

// A blank line survives only between lines with text: leading and trailing blanks vanish,
// runs become one.
std::string collapsedWhitespace(std::string_view text) {
    // Blank lines are held back as spaces are in collapsedLine: "\n a  b\n\n\nc \n" gives "a
    // b\n\nc". The body leaves out the final break and nothing here restores it, so the result
    // ends with text.
    const LineShape shape = lineShape(text);
    std::string out;
    out.reserve(text.size());
    bool anyKept = false;
    bool blankPending = false;
    forEachLine(shape.body, [&](std::string_view line) {
        const std::string collapsed = collapsedLine(line);
        if (collapsed.empty()) {
            blankPending = anyKept;
            return;
        }
        if (anyKept) {
            out += shape.separator;
            if (blankPending) {
                out += shape.separator;
            }
        }
        out += collapsed;
        anyKept = true;
        blankPending = false;
    });
    return out;
}

// Blank lines are skipped, so "a\n\n  b" gives "a b" with a single space. Spacing inside a line is
// left as it is.
std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachLine(lineShape(text).body, [&](std::string_view line) {
        const std::string_view trimmed = Text::trimmedSpacesAndTabs(line);
        if (!trimmed.empty()) {
            if (!out.empty()) {
                out += ' ';
            }
            out += trimmed;
        }
    });
    return out;
}

// Case and width are ignored and digit runs compare by value; identical strength then
// breaks the remaining ties, so only canonically equivalent lines compare equal.
std::unique_ptr<icu::Collator> makeCollator(std::string_view locale) {
    // The digit rule puts "file2" before "file10". An ICU failure gives null, which sortKey
    // answers with plain byte order, so sorting still yields a result.
    UErrorCode status = U_ZERO_ERROR;
    // An empty name selects ICU's root order. The name is copied into a string because ICU reads
    // it up to a zero byte, which a view does not promise.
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

// Turns a line into bytes whose plain comparison gives the collation order, so ICU works once per
// distinct line and not in each comparison. Without a collator the line is its own key, which
// orders valid UTF-8 by code point.
std::string sortKey(const icu::Collator* collator, std::string_view line) {
    if (!collator) {
        return std::string(line);
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(line);
    std::string key(64, '\0');
    const int32_t length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()),
                                                static_cast<int32_t>(key.size()));
    // ICU returns the length a key needs even when the buffer is too small, so a key over 64 bytes
    // takes a second call with a buffer of that size. The resize at the end cuts off the unused
    // rest of a shorter key.
    if (static_cast<std::size_t>(length) > key.size()) {
        key.resize(static_cast<std::size_t>(length));
        collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    key.resize(static_cast<std::size_t>(length));
    return key;
}

// For the lines b, a, b the distinct keys are b = 0 and a = 1, so lineKey is 0, 1, 0 and byKey is
// 1, 0. Ascending ranks are a = 0 and b = 1, and start becomes 0, 1, 3 after the sums. Placing the
// lines in input order gives order 1, 0, 2, that is a, b, b with the first b still ahead of the
// second.
std::string sortedLines(std::string_view text, std::string_view locale, bool descending) {
    const LineShape shape = lineShape(text);
    const std::vector<std::string_view> lines = lineViews(shape);
    const std::unique_ptr<icu::Collator> collator = makeCollator(locale);
    // One sort key per distinct line (texts of many lines repeat a few, such as empty ones),
    // ranked once; the lines are then placed by rank, equal ranks in their order.
    std::unordered_map<std::string_view, std::uint32_t> distinct;
    std::vector<std::uint32_t> lineKey(lines.size());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Proposes the next free key index and keeps the old one for a line seen before, so a sort
        // key is built only on first sight.
        const auto [at, added] = distinct.try_emplace(lines[i], static_cast<std::uint32_t>(keys.size()));
        if (added) {
            keys.push_back(sortKey(collator.get(), lines[i]));
        }
        lineKey[i] = at->second;
    }
    std::vector<std::uint32_t> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::ranges::sort(byKey, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    // Lines whose keys are equal (canonically equivalent ones) share a rank.
    std::vector<std::size_t> rank(keys.size());
    std::size_t ranks = 0;
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        // ranks counts the different keys met so far and is at least 1 from the first round on,
        // which keeps ranks - 1 from wrapping below zero.
        ranks += i == 0 || keys[byKey[i]] != keys[byKey[i - 1]] ? 1 : 0;
        // Descending flips the ranks instead of reversing the output, so lines of equal rank keep
        // their input order in both directions. Three different keys get 2, 1, 0 in place of 0, 1,
        // 2. Shared ranks leave some slots unused, which the counting sort takes as empty.
        rank[byKey[i]] = descending ? keys.size() - ranks : ranks - 1;
    }
    // A counting sort: stable, and linear in the lines.
    std::vector<std::size_t> start(keys.size() + 1, 0);
    for (const std::uint32_t key : lineKey) {
        // Counts are stored one slot up, so that after the partial sum start[r] is the number of
        // lines with a smaller rank, which is where rank r begins.
        ++start[rank[key] + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> order(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The increment moves on to the next free place of that rank; this is what makes the sort
        // stable.
        order[start[rank[lineKey[i]]]++] = static_cast<std::uint32_t>(i);
    }
    LineWriter writer(shape, text.size());
    for (const std::uint32_t index : order) {
        writer.add(lines[index]);
    }
    return std::move(writer).finish();
}

// The final break belongs to the shape and not to a line, so "a\nb\n" gives "b\na\n" and not a
// text that begins with an empty line.
std::string reversedLines(std::string_view text) {
    const LineShape shape = lineShape(text);
    const std::vector<std::string_view> lines = lineViews(shape);
    LineWriter writer(shape, text.size());
    std::for_each(lines.rbegin(), lines.rend(), [&](std::string_view line) { writer.add(line); });
    return std::move(writer).finish();
}

std::string withoutDuplicateLines(std::string_view text) {
    const LineShape shape = lineShape(text);
    std::unordered_set<std::string_view> seen; // NFC forms: canonically equivalent lines are equal
    // A deque, because emplace_back leaves its existing elements in place. seen holds views into
    // these strings, and a growing vector would move them and leave the views dangling.
    std::deque<std::string> normalized;        // the NFC forms that differ from their line
    LineWriter writer(shape, text.size());
    forEachLine(shape.body, [&](std::string_view line) {
        std::string_view form = line;
        // ASCII text is already in NFC, so such a line stands for itself without a copy.
        if (!isAscii(line)) {
            std::string nfc = Text::nfc(line);
            if (nfc != line) {
                form = normalized.emplace_back(std::move(nfc));
            }
        }
        // The first of several equal lines is kept, in its own spelling and not in its NFC form.
        if (seen.insert(form).second) {
            writer.add(line);
        }
    });
    return std::move(writer).finish();
}

bool hasNonWhiteSpace(std::string_view line) {
    if (isAscii(line)) {
        return !std::ranges::all_of(line, [](char c) { return isWhiteSpace(static_cast<unsigned char>(c)); });
    }
    bool found = false;
    Text::forEachCharacter(line, [&](std::string_view character) {
        // The returned value tells the walk whether to go on, so it stops at the first character
        // that is not white space.
        found = !isWhiteSpace(firstCodePoint(character));
        return !found;
    });
    return found;
}

// A line of white space alone counts as empty, while a kept line passes with its blanks unchanged:
// "a \n  \n b" gives "a \n b".
std::string withoutEmptyLines(std::string_view text) {
    const LineShape shape = lineShape(text);
    LineWriter writer(shape, text.size());
    forEachLine(shape.body, [&](std::string_view line) {
        if (hasNonWhiteSpace(line)) {
            writer.add(line);
        }
    });
    return std::move(writer).finish();
}

std::string straightenedQuotes(std::string_view text) {
    // Besides curly and low quotes the lists hold the prime and double prime (U+2032 and U+2033).
    // The comparison takes whole characters, so a quote that carries a combining mark stays as it
    // is.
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
    // with uses ICU's replacement syntax, where $1 stands for what the first group matched.
    const char16_t* pattern;
    const char16_t* with;
};

// Applied from top to bottom, each to the result of the one before. Quote markers go first, which
// brings a heading or list marker behind them to the start of the line. The task rows come before
// the bullet row, which would match a task as well. "> - [x] Buy" becomes "- [x] Buy" and then "☑
// Buy".
constexpr Replacement lineReplacements[] = {
    {uR"(^(\s*>)+\s?)", u""},                        // quote markers, nested ones too
    {uR"(^\s{0,3}#{1,6}\s+)", u""},                  // heading markers
    {uR"(\s+#+\s*$)", u""},                          // a heading's closing hashes
    {uR"(^(\s*)[-*+]\s+\[[xX]\]\s+)", u"$1\u2611 "}, // finished task item
    {uR"(^(\s*)[-*+]\s+\[ \]\s+)", u"$1\u2610 "},    // open task item
    {uR"(^(\s*)[-*+]\s+)", u"$1\u2022 "},            // bullet
};

// The order matters here too. If links came first, the image "![a](b)" would turn into "!a".
// Strong emphasis goes before the single kind, so "***x***" becomes "*x*" and then "x". The \w
// lookarounds in the last row leave the underscore in a name such as snake_case alone.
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

// One mark and at least two repeats of the same mark, each after at most one space: "---" and "* *
// *" match, "--" does not.
constexpr const char16_t* horizontalRulePattern = uR"(^([-*_])( ?\1){2,}$)";
constexpr const char16_t* linkDefinitionPattern = uR"(^\[[^\]]+\]:\s+\S+)";

constexpr std::size_t lineReplacementCount = std::size(lineReplacements);
constexpr std::size_t inlineReplacementCount = std::size(inlineReplacements);
// The 2 counts the rule and the link definition. strip reaches them by the indexes just after both
// tables, so another pattern of that kind has to be added to this sum.
constexpr std::size_t markdownPatternCount = lineReplacementCount + inlineReplacementCount + 2;

// In order: the line replacements, the inline replacements, the rule, the link definition.
const std::array<std::unique_ptr<icu::RegexPattern>, markdownPatternCount>& markdownPatterns() {
    // Built on the first call. C++ initialises a function-local static once, even when several
    // threads arrive together.
    static const auto compiled = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, markdownPatternCount> out;
        std::size_t i = 0;
        auto compile = [&](const char16_t* source) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError error;
            // The slot is used up even when a pattern fails to compile and leaves null, which
            // keeps the later patterns at their indexes. The matcher for a null slot stays null,
            // and finds and replace then do nothing.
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
    // All matches of one strip share the budget. A text of 50,000 bytes gets 500 + 100 = 600
    // ticks, or 6 million steps.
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
    // The matchers hold the address of ticksLeft_ and of emptyText_, so a copied or moved object
    // would have matchers that point into another one. Deleting the copies also keeps the compiler
    // from declaring moves.
    MarkdownStripper(const MarkdownStripper&) = delete;
    MarkdownStripper& operator=(const MarkdownStripper&) = delete;

    std::string strip(std::string_view text) {
        const LineShape shape = lineShape(text);
        LineWriter writer(shape, text.size());
        // Fence lines are left out and the lines between them are copied unchanged, so Markdown
        // signs in a code block survive. After a fence that is never closed, the rest of the text
        // is copied unchanged.
        bool inFence = false;
        forEachLine(shape.body, [&](std::string_view line) {
            const std::string_view probe = Text::trimmedSpacesAndTabs(line);
            if (probe.starts_with("```") || probe.starts_with("~~~")) {
                inFence = !inFence;
                return;
            }
            if (inFence) {
                writer.add(line);
                return;
            }
            // A rule starts with one of "-*_", a link definition with "[".
            if (!probe.empty() && std::string_view("-*_[").find(probe[0]) != std::string_view::npos) {
                // Both kinds of line are dropped whole. They are tested before the line patterns
                // run, which would read "- - -" as a bullet.
                const icu::UnicodeString probeText = icu::UnicodeString::fromUTF8(probe);
                if (finds(lineReplacementCount + inlineReplacementCount, probeText) ||
                    finds(lineReplacementCount + inlineReplacementCount + 1, probeText)) {
                    return;
                }
            }
            writer.add(lineStage(line));
        });
        return std::move(writer).finish();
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
        // A search stopped by the budget sets a failing status and so counts as not found, which
        // means strip keeps the line.
        return U_SUCCESS(status) && found;
    }

    void replace(std::size_t index, const char16_t* with, icu::UnicodeString& text) {
        icu::RegexMatcher* matcher = matchers_[index].get();
        if (!matcher) {
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        matcher->reset(text);
        // Builds a new string, so text is still whole if the match is stopped part way. It then
        // keeps what the earlier replacements made of it.
        icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(with), status);
        if (U_SUCCESS(status)) {
            text = std::move(replaced);
        }
        matcher->reset(emptyText_); // drop the reference to `text`
    }

    // The line patterns: a quote, list or task marker after the leading blanks, or a '#'.
    static bool mayHaveLineMarker(std::string_view line) {
        // Looked for in the whole line, because the closing hashes of a heading stand at its end.
        // A false result from this method spares the line the conversion to UTF-16 and the line
        // patterns.
        if (line.find('#') != std::string_view::npos) {
            return true;
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) {
            return false;
        }
        const auto c = static_cast<unsigned char>(line[first]);
        // Other blanks (control characters, Unicode spaces) are left to the patterns.
        return c < 0x20 || c >= 0x80 || std::string_view(">-*+").find(static_cast<char>(c)) != std::string_view::npos;
    }

    std::string lineStage(std::string_view line) {
        if (!mayHaveLineMarker(line)) {
            return codeSpans(line);
        }
        // The line patterns run before code spans are split off, because they are anchored to the
        // start or end of the whole line.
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
        // at is the first byte not yet handled. "a `*b*` c" sends "a " and " c" through the inline
        // stage and copies "*b*" between them, without the backticks. A backtick with no partner
        // is kept as text and goes on with what follows it.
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

    // What each inline pattern cannot match without, checked on the text as the earlier
    // replacements left it (removing an image can join two asterisks).
    static bool mayMatchInline(std::size_t index, const icu::UnicodeString& text) {
        auto has = [&](const char16_t* what) { return text.indexOf(what) >= 0; };
        // The first and last positions differ only when the character occurs at least twice. When
        // it is absent both are -1, which compares equal.
        auto twice = [&](char16_t c) { return text.indexOf(c) != text.lastIndexOf(c); };
        // The case numbers are row indexes of inlineReplacements, so a change of order there has
        // to be repeated here. A row without a case falls to the default and is tried on each
        // piece.
        switch (index) {
        case 0: return has(u"![");
        case 1: return has(u"](");
        case 2: return has(u"][");
        case 3: return has(u"<");
        case 4: return has(u"**") || has(u"__");
        case 5: return has(u"~~");
        case 6: return twice(u'*');
        case 7: return twice(u'_');
        default: return true;
        }
    }

    std::string inlineStage(std::string_view piece) {
        // Each inline pattern needs at least one of these characters, so other text is returned
        // without a conversion to UTF-16. A new pattern that starts with another sign has to be
        // added here.
        if (piece.find_first_of("[]<*_~!") == std::string_view::npos) {
            return std::string(piece);
        }
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(piece);
        for (std::size_t i = 0; i < inlineReplacementCount; ++i) {
            if (mayMatchInline(i, text)) {
                replace(lineReplacementCount + i, inlineReplacements[i].with, text);
            }
        }
        std::string out;
        text.toUTF8String(out);
        return out;
    }

    static UBool U_CALLCONV onTick(const void* context, int32_t) {
        // ICU hands the context back as const, though the counter has to change. Returning false
        // stops the match: with 600 ticks the 601st call is the first to do so, and later calls do
        // the same. Matches too short to reach a tick still run.
        auto* ticksLeft = static_cast<std::int64_t*>(const_cast<void*>(context));
        return --*ticksLeft >= 0;
    }

    std::int64_t ticksLeft_;
    const icu::UnicodeString emptyText_; // outlives the matchers, which point at it when idle
    // Declared last and so destroyed first, while the counter and the empty text that the matchers
    // refer to still exist.
    std::array<std::unique_ptr<icu::RegexMatcher>, markdownPatternCount> matchers_;
};

bool hasPercentEscape(std::string_view text) {
    // Setting bit 0x20 maps A to F onto a to f, so one range test covers both cases.
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        // Two more bytes have to follow the percent sign: "100%" and "%4" fail, "%20" passes.
        if (at + 2 < text.size() && isHex(text[at + 1]) && isHex(text[at + 2])) {
            return true;
        }
    }
    return false;
}

// Names the transforms that applicable ties to the line count. Trimming and collapsing white space
// are not among them, as they can change a single line too. A new line transform has to be listed,
// or the default leaves it untied.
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

// Counts through the values, which relies on the enumeration running from 0 to 22 without gaps. A
// new transform needs a larger size here, a row at the matching place in the transforms table and
// a case in apply.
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

// The comparison is exact, so "Uppercase" does not find "uppercase".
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

// Keeps two failures apart: a value that cannot be read as a string passes on the error from
// readString, while a string that names no transform gives dataCorrupted.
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

// Copies the views into strings, so the result does not depend on the text staying alive.
LineSplit lines(std::string_view text) {
    const LineShape shape = lineShape(text);
    const std::vector<std::string_view> views = lineViews(shape);
    return {std::vector<std::string>(views.begin(), views.end()), std::string(shape.separator), shape.trailingBreak};
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    forEachWord(text, [&](std::string_view word) { out.emplace_back(word); });
    return out;
}

// The switch has no default label, so compilers can warn when a new enumerator lacks a case. A
// value that no case names ends in the empty result. Only the two sorts read locale.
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
    // A new stripper for each call brings its own matchers and a full budget; calls share only the
    // compiled patterns.
    case Transform::stripMarkdown: return MarkdownStripper(text.size()).strip(text);
    }
    return std::nullopt;
}

// The result follows the order of allCases. A transform without a test of its own is offered for
// any text that is not empty.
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
            // The scan for an escape comes first, so the decoder is tried only on text that holds
            // at least one well-formed escape.
            offered = hasPercentEscape(text) && Percent::decode(text).has_value();
        } else if (transform == Transform::base64Decode) {
            offered = Base64Detector::decodedText(text, base64OfferMinimum).has_value();
        } else if (transform == Transform::jsonPretty || transform == Transform::jsonMinify) {
            // The outer optional tells whether the text has been tested, the inner one whether it
            // passed. A failed test is remembered too, so jsonBytes runs at most once per call.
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
