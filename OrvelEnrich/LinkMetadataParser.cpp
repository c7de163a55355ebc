/*
 * Turns the text of a web page into a title, description, preview image, icon and refresh target.
 * parse() repairs and caps the text, then makes two passes with tags(), one over meta tags and one
 * over link tags, and hands each tag to attributes(), which decodes the values found by
 * rawAttributes(). The meta values go into a map from which title, description and image are
 * picked by order of preference, with titleElement() as the fallback for the title. Link tags
 * compete by score for the icon. The scanners return views into the page text, so that text has to
 * outlive them.
 */
#include "OrvelEnrich/LinkMetadataParser.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/Text.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

namespace orvel::LinkMetadataParser {

namespace {

// Sizes above this count the same, so a 512 icon does not beat a 256 one listed before it.
constexpr std::size_t scoreCap = 256;
constexpr std::int64_t defaultIconSize = 32;
constexpr std::int64_t appleTouchIconSize = 180;

// Names are stored in lower case, since decodeEntities() lowers the name before the lookup. A new
// entry must be 2 to 8 ASCII letters long, or decodeEntities() never asks for it.
struct NamedEntity {
    std::string_view name;
    char32_t codePoint;
};
// "nbsp" is an ordinary space on purpose: previews show it as one and cleaning folds it.
constexpr std::array<NamedEntity, 22> namedEntities{{
    {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},
    {"apos", U'\''},     {"nbsp", U' '},      {"hellip", U'\u2026'}, {"mdash", U'\u2014'},
    {"ndash", U'\u2013'}, {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'}, {"ldquo", U'\u201C'},
    {"rdquo", U'\u201D'}, {"middot", U'\u00B7'}, {"bull", U'\u2022'}, {"copy", U'\u00A9'},
    {"reg", U'\u00AE'},   {"trade", U'\u2122'}, {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'},
    {"times", U'\u00D7'}, {"euro", U'\u20AC'},
}};

std::optional<char32_t> namedEntity(std::string_view lowerName) {
    for (const auto& entity : namedEntities) {
        if (entity.name == lowerName) {
            return entity.codePoint;
        }
    }
    return std::nullopt;
}

// Plain range tests do not depend on the locale, and a byte of 0x80 or more is never a letter.
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The hyphen keeps http-equiv in one name; a digit or an underscore ends a name.
bool isNameByte(unsigned char c) { return isLetter(c) || c == ':' || c == '-'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned char lower(unsigned char c) { return static_cast<unsigned char>(Ascii::lower(static_cast<char>(c))); }

// ASCII case-insensitive search for an ASCII needle.
std::size_t findCaseless(std::string_view text, std::string_view needle, std::size_t from) {
    // An empty needle has no first byte to compare. The start may lie at the end of the text; the
    // loop then never runs and npos comes back.
    if (needle.empty() || text.size() < needle.size()) {
        return std::string_view::npos;
    }
    const unsigned char first = lower(static_cast<unsigned char>(needle[0]));
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (lower(static_cast<unsigned char>(text[i])) != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < needle.size() && lower(static_cast<unsigned char>(text[i + k])) ==
                                        lower(static_cast<unsigned char>(needle[k]))) {
            ++k;
        }
        if (k == needle.size()) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The end of the run of \s code points starting at `at`.
std::size_t skipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const auto decoded = Text::decodeCodePoint(text, at);
        if (!isPatternSpace(decoded.codePoint)) {
            break;
        }
        at += decoded.length;
    }
    return at;
}

// The ICU form of a pattern used for the rare meta refresh; compiled once, matchers per call.
const icu::RegexPattern* compiled(const char16_t* source, std::uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::RegexPattern* pattern = icu::RegexPattern::compile(icu::UnicodeString(source), flags, parseError, status);
    // A failed pattern becomes null, which refreshTarget() takes as no target.
    if (U_FAILURE(status)) {
        delete pattern;
        return nullptr;
    }
    return pattern;
}

// The target named by a refresh meta's content, as the page wrote it; none when the content
// names no url part.
std::optional<std::string> refreshTarget(std::string_view content) {
    // Static locals are initialised once even when several threads arrive together; the patterns
    // are then shared and only read, while each call makes its own matchers.
    static const std::unique_ptr<const icu::RegexPattern> findPattern(
        compiled(u"url\\s*=\\s*['\"]?([^'\"]+)", UREGEX_CASE_INSENSITIVE));
    static const std::unique_ptr<const icu::RegexPattern> prefixPattern(
        compiled(u"(?i)^url\\s*=\\s*['\"]?", 0));
    if (!findPattern || !prefixPattern) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(content);
    std::unique_ptr<icu::RegexMatcher> matcher(findPattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    // The group is the entire match, so "0; url='/next'" gives "url='/next" here; the closing
    // quote ends the match. prefixPattern then removes "url='" and leaves "/next".
    const icu::UnicodeString matched = matcher->group(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::unique_ptr<icu::RegexMatcher> prefix(prefixPattern->matcher(matched, status));
    icu::UnicodeString rest = matched;
    if (U_SUCCESS(status) && prefix->lookingAt(status) && U_SUCCESS(status)) {
        rest = matched.tempSubString(prefix->end(status));
    }
    std::string out;
    rest.toUTF8String(out);
    return std::string(Text::trimmedSpacesAndTabs(out));
}

std::optional<Url> resolve(const Url& baseURL, std::string_view reference) {
    return baseURL.resolving(reference);
}

// Swift's Int(text): an optional sign, then one or more ASCII digits, within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // The negative range reaches one further than the positive: -9223372036854775808 is accepted,
    // 9223372036854775808 is not.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (const char c : text) {
        if (!isDigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value cannot pass the limit. With the positive limit and
        // value 922337203685477580, digit 7 gives a bound of 922337203685477580 and passes, while
        // digit 8 gives 922337203685477579 and is rejected.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// The pointer leads into the map and is valid only while the map lives. Null means the key is
// absent, while a present but empty value gives a pointer to an empty string.
const std::string* value(const std::map<std::string, std::string>& map, std::string_view key) {
    const auto it = map.find(std::string(key));
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

bool isPatternSpace(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

std::vector<std::string_view> tags(std::string_view name, std::string_view text) {
    std::vector<std::string_view> out;
    const std::string needle = "<" + std::string(name);
    std::size_t cursor = 0;
    while (true) {
        const std::size_t start = findCaseless(text, needle, cursor);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('>', start + needle.size());
        if (close == std::string_view::npos) {
            break;
        }
        out.push_back(text.substr(start, close - start + 1));
        cursor = close + 1;
        if (out.size() > tagLimit) {
            break;
        }
    }
    return out;
}

// The ICU pattern retries at every position of a run of name letters, which is quadratic in the
// run's length. Every start inside one run shares the run's end and what follows it, so a run
// that fails at its first letter fails at all of them: the scan moves past it in one step.
std::vector<RawAttribute> rawAttributes(std::string_view tag) {
    std::vector<RawAttribute> out;
    std::size_t at = 0;
    while (at < tag.size()) {
        if (!isNameByte(static_cast<unsigned char>(tag[at]))) {
            ++at; // name letters are ASCII, so a step into a multi-byte sequence is harmless
            continue;
        }
        std::size_t nameEnd = at;
        while (nameEnd < tag.size() && isNameByte(static_cast<unsigned char>(tag[nameEnd]))) {
            ++nameEnd;
        }
        // In "<meta name=..." the run "meta" is followed by a space and then "n", not "=", so it
        // yields no pair and the scan goes on at its end.
        const std::size_t equals = skipSpaces(tag, nameEnd);
        if (equals < tag.size() && tag[equals] == '=') {
            const std::size_t valueStart = skipSpaces(tag, equals + 1);
            std::optional<std::pair<std::string_view, std::size_t>> matched; // value, end of match
            if (valueStart < tag.size() && (tag[valueStart] == '"' || tag[valueStart] == '\'')) {
                // The value runs to the next quote of the same kind, so an apostrophe inside
                // double quotes stays part of it. An empty value, as in content="", counts as a
                // match.
                const std::size_t close = tag.find(tag[valueStart], valueStart + 1);
                if (close != std::string_view::npos) {
                    matched.emplace(tag.substr(valueStart + 1, close - valueStart - 1), close + 1);
                }
            }
            if (!matched) {
                // A bare value; an unclosed quote is its first character.
                std::size_t valueEnd = valueStart;
                while (valueEnd < tag.size()) {
                    const auto decoded = Text::decodeCodePoint(tag, valueEnd);
                    if (decoded.codePoint == U'>' || isPatternSpace(decoded.codePoint)) {
                        break;
                    }
                    valueEnd += decoded.length;
                }
                if (valueEnd > valueStart) {
                    matched.emplace(tag.substr(valueStart, valueEnd - valueStart), valueEnd);
                }
            }
            if (matched) {
                out.push_back({tag.substr(at, nameEnd - at), matched->first});
                // Going on after the value keeps text such as "a=b" inside quotes from being read
                // as another pair.
                at = matched->second;
                continue;
            }
        }
        at = nameEnd;
    }
    return out;
}

std::map<std::string, std::string> attributes(std::string_view tag) {
    std::map<std::string, std::string> out;
    for (const RawAttribute& raw : rawAttributes(tag)) {
        // Decoding comes after the quotes are matched, so a &quot; in a value cannot end it early.
        out.insert_or_assign(Ascii::lowercased(std::string(raw.name)), decodeEntities(raw.value));
    }
    return out;
}

std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    // Text before this position is already in out or was replaced. Only a replaced reference moves
    // it; everything else stays pending and is copied in one piece later.
    std::size_t copied = 0;
    std::size_t at = 0;
    const auto runEnd = [&](std::size_t from, auto isMember) {
        while (from < text.size() && isMember(static_cast<unsigned char>(text[from]))) {
            ++from;
        }
        return from;
    };
    while ((at = text.find('&', at)) != std::string_view::npos) {
        // &(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8}); matches exactly when the whole
        // run after the marker has an allowed length and a ";" follows it.
        const std::size_t body = at + 1;
        std::optional<std::string> replacement;
        std::size_t end = 0;
        if (body < text.size() && text[body] == '#') {
            const bool hex = body + 1 < text.size() && (text[body + 1] == 'x' || text[body + 1] == 'X');
            // In "&#x41;" the digits begin two bytes after the start of the body, in "&#65;" one
            // byte after it; both give 65, the letter A.
            const std::size_t digits = body + (hex ? 2 : 1);
            const std::size_t digitsEnd = hex ? runEnd(digits, isHexDigit)
                                              : runEnd(digits, [](unsigned char c) { return isDigit(c); });
            const std::size_t count = digitsEnd - digits;
            // The length limits also keep number within 32 bits: at most 9999999 in decimal and
            // 0xFFFFFF in hex.
            if (count >= 1 && count <= (hex ? 6u : 7u) && digitsEnd < text.size() && text[digitsEnd] == ';') {
                end = digitsEnd + 1;
                std::uint32_t number = 0;
                for (std::size_t i = digits; i < digitsEnd; ++i) {
                    const unsigned char c = static_cast<unsigned char>(text[i]);
                    const std::uint32_t digit = isDigit(c) ? c - '0' : (lower(c) - 'a' + 10);
                    number = number * (hex ? 16 : 10) + digit;
                }
                // Surrogates and numbers past U+10FFFF are not characters. By now end is set, so
                // such a reference stays in the text as written and the scan passes over it.
                if (number < 0x110000 && (number < 0xD800 || number > 0xDFFF)) {
                    replacement.emplace();
                    Text::appendCodePoint(*replacement, static_cast<char32_t>(number));
                }
            }
        } else {
            const std::size_t nameEnd = runEnd(body, [](unsigned char c) { return isLetter(c); });
            const std::size_t count = nameEnd - body;
            if (count >= 2 && count <= 8 && nameEnd < text.size() && text[nameEnd] == ';') {
                end = nameEnd + 1;
                // An unknown name also stays as written, since end is set but replacement is not.
                // "&AMP;" is found, as the name is lowered first.
                if (const auto codePoint = namedEntity(Ascii::lowercased(std::string(text.substr(body, count))))) {
                    replacement.emplace();
                    Text::appendCodePoint(*replacement, *codePoint);
                }
            }
        }
        // Not a reference at all: only the "&" is stepped over, so in "&&amp;" the second one is
        // still tried.
        if (end == 0) {
            ++at;
            continue;
        }
        if (replacement) {
            out.append(text.substr(copied, at - copied));
            out.append(*replacement);
            copied = end;
        }
        // Scanning goes on after the reference, never in its replacement, so "&amp;lt;" becomes
        // "&lt;" and not "<".
        at = end;
    }
    out.append(text.substr(copied));
    return out;
}

std::optional<std::string> titleElement(std::string_view text) {
    const std::size_t open = findCaseless(text, "<title", 0);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    // Six is the length of "<title"; any attributes up to the ">" are skipped.
    const std::size_t close = text.find('>', open + 6);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t end = findCaseless(text, "</title>", close + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return decodeEntities(text.substr(close + 1, end - close - 1));
}

std::optional<std::string> cleaned(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string folded;
    folded.reserve(text->size());
    std::size_t at = 0;
    while (at < text->size()) {
        const auto decoded = Text::decodeCodePoint(*text, at);
        if (isPatternSpace(decoded.codePoint)) {
            folded.push_back(' ');
            // The same space test was just passed, so skipSpaces() moves by at least one code
            // point and the loop always advances.
            at = skipSpaces(*text, at);
            continue;
        }
        folded.append(*text, at, decoded.length);
        at += decoded.length;
    }
    const std::string_view trimmed = Text::trimmed(folded);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // Cutting comes last, so folded spaces do not use up the limit.
    return std::string(Text::prefixCharacters(trimmed, outputCharacterLimit));
}

std::optional<std::int64_t> iconSize(std::string_view sizes) {
    std::string_view first;
    std::size_t at = 0;
    while (at <= sizes.size()) {
        // A missing "x" counts as the end of the text, so "any" is taken whole and then fails as a
        // number. "x32" has an empty first piece, which is skipped, and gives 32.
        const std::size_t x = std::min(sizes.find('x', at), sizes.size());
        if (x > at) {
            first = sizes.substr(at, x - at);
            break;
        }
        at = x + 1;
    }
    return parseInteger(first);
}

Result parse(std::string_view page, const Url& baseURL) {
    // page is made to point at this string, and text and the tags point at page, so it has to live
    // to the end of the function.
    std::string repaired;
    if (!Text::isValidUtf8(page)) {
        repaired = Text::repairUtf8(page);
        page = repaired;
    }
    // A character takes at least one byte, so a shorter page is under the cap already.
    const std::string_view text =
        page.size() <= inputCharacterLimit ? page : Text::prefixCharacters(page, inputCharacterLimit);

    Result result;
    std::unordered_map<std::string, std::string> meta;
    for (const std::string_view tag : tags("meta", text)) {
        const auto attrs = attributes(tag);
        if (attrs.empty()) {
            continue;
        }
        const std::string* key = value(attrs, "property");
        if (!key) {
            key = value(attrs, "name");
        }
        const std::string* content = value(attrs, "content");
        if (key && content) {
            // try_emplace keeps the first value for a key, whereas attributes() keeps the last.
            meta.try_emplace(Text::lowercased(*key), *content);
        }
        const std::string* httpEquiv = value(attrs, "http-equiv");
        if (httpEquiv && content && Text::lowercased(*httpEquiv) == "refresh") {
            if (const auto target = refreshTarget(*content)) {
                // With several refresh tags, the last one that names a target decides, even if its
                // target does not resolve.
                result.refreshURL = resolve(baseURL, *target);
            }
        }
    }
    const auto metaValue = [&](std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
        for (const std::string_view key : keys) {
            if (const auto it = meta.find(std::string(key)); it != meta.end()) {
                return it->second;
            }
        }
        return std::nullopt;
    };

    auto title = metaValue({"og:title", "twitter:title"});
    // The choice rests on presence, before cleaning: a blank og:title leaves the title absent, and
    // titleElement() is asked only if neither key was found.
    result.title = cleaned(title ? title : titleElement(text));
    result.description = cleaned(metaValue({"og:description", "twitter:description", "description"}));
    if (const auto image = metaValue({"og:image", "twitter:image"})) {
        result.imageURL = resolve(baseURL, *image);
    }

    std::optional<std::pair<std::int64_t, Url>> best;
    for (const std::string_view tag : tags("link", text)) {
        const auto attrs = attributes(tag);
        const std::string* rel = value(attrs, "rel");
        if (!rel) {
            continue;
        }
        const std::string lowerRel = Text::lowercased(*rel);
        // Matches any rel that contains the word, such as "shortcut icon" and "apple-touch-icon".
        if (lowerRel.find("icon") == std::string::npos) {
            continue;
        }
        const std::string* href = value(attrs, "href");
        if (!href) {
            continue;
        }
        auto url = resolve(baseURL, *href);
        if (!url) {
            continue;
        }
        std::optional<std::int64_t> size;
        if (const std::string* sizes = value(attrs, "sizes")) {
            size = iconSize(*sizes);
        }
        if (!size) {
            size = lowerRel.find("apple-touch") != std::string::npos ? appleTouchIconSize : defaultIconSize;
        }
        // An ".svg" icon scores 0, so it is kept only if nothing with a positive score turns up.
        const std::int64_t score = href->ends_with(".svg") ? 0 : std::min<std::int64_t>(*size, scoreCap);
        // The comparison is strict, so on a tie the earlier tag stays. With no sizes, "icon"
        // scores 32 and a later "apple-touch-icon" 180, so the latter wins.
        if (!best || best->first < score) {
            best.emplace(score, std::move(*url));
        }
    }
    if (best) {
        result.iconURL = std::move(best->second);
    }
    return result;
}

} // namespace orvel::LinkMetadataParser
