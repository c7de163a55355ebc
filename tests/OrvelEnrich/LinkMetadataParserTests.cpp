/*
 * Checks the page parser on three fronts: tables of small pages with their expected results,
 * comparisons with ICU regular expressions, and very large or malformed input. Table cases go
 * through parse against one shared base URL, and each result field is compared as optional text.
 * For attributes and entities, random strings go both to the parser's own functions and to a
 * reference built on the literal pattern, and the two answers must be equal. The remaining tests
 * pin the caps on input, tags and output, and feed pages close to the input cap whose shapes would
 * be costly for a backtracking scanner.
 */
#include "OrvelCore/Base/Text.h"
#include "OrvelEnrich/LinkMetadataParser.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvel {
namespace {

namespace P = LinkMetadataParser;

const Url base = *Url::parse("https://example.com/a/page.html");

// Gives an expected URL the same optional string type that text() returns, so both sides of a
// comparison match.
std::optional<std::string> abs(std::string_view url) { return std::string(url); }
// Keeps a missing URL as nullopt instead of an empty string, so "no image" and "an image with
// empty text" cannot be confused in a comparison.
std::optional<std::string> text(const std::optional<Url>& url) {
    return url ? std::optional(url->absoluteString()) : std::nullopt;
}

// One page and the fields it should yield. The cases are written as positional initializers, so
// the order of the members matters, and {} means the field must be absent, not empty. The page is
// an owning string because some cases are built by concatenation.
struct PageCase {
    std::string_view name;
    std::string page;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> image;
    std::optional<std::string> icon;
    std::optional<std::string> refresh;
};

// Some expectations look odd but are meant. A blank og:title gives no title at all, not the text
// of the title element. 1114111 is 0x10FFFF, the last code point, and is decoded, while 1114112 is
// one past it and stays as written. "&amp;lt;" becomes "&lt;" because decoded text is not decoded
// again.
std::vector<PageCase> pageCases() {
    // In the case where > ends a tag early, the tag stops inside the quoted value a>b. No closing
    // quote is left, so the value is read as an unquoted one and keeps its opening quote, giving
    // "a with the quote as its first character.
    return {
        {"nothing", "<html><body>plain</body></html>", {}, {}, {}, {}, {}},
        {"first og:title wins, capitals are the same key",
         R"(<meta property="og:title" content="First"><meta property="og:title" content="Second">)"
         R"(<meta property="OG:TITLE" content="Third">)",
         "First", {}, {}, {}, {}},
        {"blank og:title hides the title element",
         R"(<meta property="og:title" content="   "><title>Real</title>)", {}, {}, {}, {}, {}},
        {"twitter:title before the element", R"(<title>Element</title><meta name="twitter:title" content="Tw">)",
         "Tw", {}, {}, {}, {}},
        {"title cut to 300", "<title>" + std::string(500, 'a') + "</title>", std::string(300, 'a'), {}, {}, {}, {}},
        {"title single-spaced", "<TITLE>\n  Hello \n\t  world  \r\n</Title>", "Hello world", {}, {}, {}, {}},
        {"title entities", "<title>Tom &AMP; Jerry &#8212; &#x1F600; &nope; &nbsp;x</title>",
         "Tom & Jerry \u2014 \U0001F600 &nope; x", {}, {}, {}, {}},
        {"surrogate and too large stay", "<title>&#xD800; &#1114112; &#1114111;</title>",
         "&#xD800; &#1114112; \U0010FFFF", {}, {}, {}, {}},
        {"single pass", "<title>&amp;lt;</title>", "&lt;", {}, {}, {}, {}},
        {"description order and the element is never one",
         R"(<title>T</title><meta name="description" content=" plain "><meta name="twitter:description" content="tw">)",
         "T", "tw", {}, {}, {}},
        {"image resolved and not trimmed",
         R"(<meta property="og:image" content="../img/p.png"><meta name="twitter:image" content="/t.png">)", {}, {},
         abs("https://example.com/img/p.png"), {}, {}},
        {"image that does not resolve is not replaced by twitter:image",
         R"(<meta property="og:image" content=" /p.png"><meta name="twitter:image" content="/t.png">)", {}, {}, {},
         {}, {}},
        {"refresh with delay, capitals, single quotes",
         R"(<meta http-equiv="Refresh" content="5; URL='/next/page'">)", {}, {}, {}, {},
         abs("https://example.com/next/page")},
        {"second refresh that does not parse clears the first",
         R"(<meta http-equiv="refresh" content="0;url=/one"><meta http-equiv="refresh" content="0;url=a b">)", {}, {},
         {}, {}, {}},
        {"refresh without url part keeps the earlier",
         R"(<meta http-equiv="refresh" content="0;url=/one"><meta http-equiv="refresh" content="30">)", {}, {}, {}, {},
         abs("https://example.com/one")},
        {"svg icon alone", R"(<link rel="icon" href="/i.svg">)", {}, {}, {}, abs("https://example.com/i.svg"), {}},
        {"sizeless icon beats svg", R"(<link rel="icon" href="/i.svg"><link rel="shortcut icon" href="/f.ico">)", {},
         {}, {}, abs("https://example.com/f.ico"), {}},
        {"512 capped still beats apple-touch",
         R"(<link rel="apple-touch-icon" href="/t.png"><link rel="icon" sizes="512x512" href="/big.png">)", {}, {}, {},
         abs("https://example.com/big.png"), {}},
        {"equal scores keep the first", R"(<link rel="icon" href="/1.png"><link rel="icon" href="/2.png">)", {}, {},
         {}, abs("https://example.com/1.png"), {}},
        {"upper-case SVG suffix is scored by size",
         R"(<link rel="icon" href="/a.png" sizes="16x16"><link rel="icon" href="/b.SVG">)", {}, {}, {},
         abs("https://example.com/b.SVG"), {}},
        {"no rel, no href, no icon", R"(<link href="/x.png"><link rel="icon"><link rel="stylesheet" href="/s.css">)",
         {}, {}, {}, {}, {}},
        {"tag names are prefixes, > ends a tag early",
         R"(<metadata property="og:title" content="Prefix"><meta name="description" content="a>b">)", "Prefix", "\"a",
         {}, {}, {}},
        {"names with digits or underscores and bare attributes are not read",
         R"(<meta data_x="1" property2="x" hidden name='description' content=bare>)", {}, "bare", {}, {}, {}},
    };
}

// Uses EXPECT throughout, so one wrong field does not hide the others, and streams the case name
// because a failure would otherwise not tell which page it came from.
TEST(LinkMetadataParser, PagesToResults) {
    for (const auto& c : pageCases()) {
        const auto r = P::parse(c.page, base);
        EXPECT_EQ(r.title, c.title) << c.name;
        EXPECT_EQ(r.description, c.description) << c.name;
        EXPECT_EQ(text(r.imageURL), c.image) << c.name;
        EXPECT_EQ(text(r.iconURL), c.icon) << c.name;
        EXPECT_EQ(text(r.refreshURL), c.refresh) << c.name;
    }
}

TEST(LinkMetadataParser, InputAndTagCaps) {
    // A title element that starts after the 300,000th character is not found; characters, not
    // bytes, are counted.
    std::string filler;
    // Makes 150,000 characters in 300,000 bytes. A byte count would put the title in the first
    // check past the cap, so finding it proves that characters are counted. Doubled, the filler is
    // exactly 300,000 characters and the title starts just behind them.
    for (int i = 0; i < 150'000; ++i) {
        filler += "\u00e9"; // two bytes each
    }
    EXPECT_EQ(P::parse(filler + "<title>Found</title>", base).title, "Found");
    EXPECT_FALSE(P::parse(filler + filler + "<title>Lost</title>", base).title);

    // Meta tags after the 401st are ignored.
    std::string metas;
    // 401 fillers use up the whole allowance, so the description is tag 402 and is dropped. The
    // later loop makes 400, which puts the description at 401, the last one read. Together the two
    // checks fix the limit from both sides.
    for (int i = 0; i < 401; ++i) {
        metas += "<meta name=\"x\" content=\"y\">";
    }
    EXPECT_EQ(P::parse(metas + R"(<meta name="description" content="late">)", base).description, std::nullopt);
    // Asks the tag finder directly: 802 tags go in and 401 come out.
    EXPECT_EQ(P::tags("meta", metas + metas).size(), 401u);
    std::string fewer;
    for (int i = 0; i < 400; ++i) {
        fewer += "<meta name=\"x\" content=\"y\">";
    }
    EXPECT_EQ(P::parse(fewer + R"(<meta name="description" content="last">)", base).description, "last");
}

// The first number in the list counts, so "16x16 32x32" gives 16, and an empty part before the x
// is passed over, so "x64" gives 64. Only a lower-case x separates, hence nothing for "48X48".
// Signs are accepted, even a minus, and a number too large for 64 bits gives no size instead of a
// clamped one.
TEST(LinkMetadataParser, IconSizes) {
    const std::vector<std::pair<std::string_view, std::optional<std::int64_t>>> cases = {
        {"32x32", 32}, {"16x16 32x32", 16}, {"any", std::nullopt}, {"48X48", std::nullopt},
        {"x64", 64},   {"", std::nullopt},  {"+8x8", 8},           {"-4", -4}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& [sizes, expected] : cases) {
        EXPECT_EQ(P::iconSize(sizes), expected) << sizes;
    }
}

TEST(LinkMetadataParser, InvalidUtf8IsReadAsReplacement) {
    // The literal is split in two because b is a hexadecimal digit and would otherwise be read as
    // part of the \xff escape.
    const std::string page = "<title>a\xff" "b</title>";
    EXPECT_EQ(P::parse(page, base).title, "a\uFFFDb");
}

// ---- The scanner against the literal pattern ----

std::vector<P::RawAttribute> icuAttributes(const std::string& tag, std::vector<std::string>& storage) {
    // Lists the attributes that the regular expression itself finds in the tag, as the reference
    // for the scanner. The strings are placed in the caller's storage, which the next call with
    // the same vector clears, so a result has to be used before then.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // Compiled on the first call only, since 30,000 random tags go through here. Group 1 is the
    // name and group 2 the value with its quotes. Groups 3, 4 and 5 are the bare contents for
    // double quotes, single quotes and no quotes, of which one takes part in each match.
    static const std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(u"([a-zA-Z:-]+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"), 0, parseError, status));
    EXPECT_TRUE(U_SUCCESS(status));
    // Kept in a named variable because an ICU matcher refers to its input instead of copying it,
    // so the string has to live as long as the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(tag);
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
    std::vector<std::pair<std::string, std::string>> pairs;
    while (m->find(status) && U_SUCCESS(status)) {
        // Declared inside the loop because toUTF8String appends. Strings kept from one match to
        // the next would collect the earlier text.
        std::string name, value;
        m->group(1, status).toUTF8String(name);
        for (int g : {3, 4, 5}) {
            // A group that took no part has start -1. Testing the start and not the text keeps
            // empty values apart: for a="" group 3 takes part with nothing in it, and the
            // attribute is still reported.
            if (m->start(g, status) >= 0) {
                m->group(g, status).toUTF8String(value);
                break;
            }
        }
        pairs.emplace_back(name, value);
    }
    storage.clear();
    for (auto& [n, v] : pairs) {
        storage.push_back(n);
        storage.push_back(v);
    }
    // Entries are built only after storage has stopped growing. A push_back may move the strings,
    // and an entry that refers to them would then dangle.
    std::vector<P::RawAttribute> out;
    for (std::size_t i = 0; i < storage.size(); i += 2) {
        out.push_back({storage[i], storage[i + 1]});
    }
    return out;
}

// Joins between 0 and maxLength randomly picked pieces. The length counts pieces, not bytes, and a
// piece listed twice in the alphabet comes up twice as often. The alphabet must not be empty,
// because size() - 1 would wrap around.
std::string randomText(std::mt19937& rng, const std::vector<std::string>& alphabet, std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t n = length(rng); n > 0; --n) {
        out += alphabet[pick(rng)];
    }
    return out;
}

TEST(LinkMetadataParser, ScannerFindsWhatThePatternFinds) {
    // Every class the pattern tells apart, white space beyond ASCII included.
    const std::vector<std::string> alphabet = {
        "a", "Z", "m", ":", "-", "=", "=", " ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00a0", "\u2028",
        "\u200b", "\"", "\"", "'", "'", ">", "1", "_", "\u00e9", "<", "&", "x",
    };
    // A fixed seed repeats the same tags on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(20261216);
    std::vector<std::string> storage;
    for (int i = 0; i < 30'000; ++i) {
        const std::string tag = randomText(rng, alphabet, 24);
        const auto expected = icuAttributes(tag, storage);
        // ASSERT stops at the first difference, since one printed tag is enough to work from and
        // thousands more would bury it.
        ASSERT_EQ(P::rawAttributes(tag), expected) << "tag: [" << tag << "]";
    }
}

// The entity pattern applied as written, for comparison with the hand-written decoder.
std::string icuDecode(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // Group 1 is the entity without its & and semicolon. The digit counts are bounded, at most
    // 9,999,999 in decimal and FFFFFF in hexadecimal, so stoul below always gets valid digits and
    // cannot overflow.
    static const std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(u"&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"), 0, parseError, status));
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
    icu::UnicodeString out;
    // End of the last match, up to which the input has been copied. For "a&lt;b" the loop appends
    // "a" and then "<" and sets this to 5, and the final append adds "b".
    int32_t last = 0;
    while (m->find(status)) {
        out.append(input, last, m->start(status) - last);
        icu::UnicodeString whole = m->group(status);
        std::string capture;
        m->group(1, status).toUTF8String(capture);
        std::optional<UChar32> decoded;
        if (capture.starts_with("#x") || capture.starts_with("#X") || capture.starts_with("#")) {
            const bool hex = capture.size() > 1 && (capture[1] == 'x' || capture[1] == 'X');
            // Skips "#x" or "#" before converting: "#x41" is read as 41 in base 16 and "#65" as 65
            // in base 10, both giving the letter A.
            const unsigned long value = std::stoul(capture.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10);
            // Surrogates and values above 0x10FFFF are not characters, so decoded stays empty and
            // the entity is copied back unchanged.
            if (value < 0x110000 && (value < 0xD800 || value > 0xDFFF)) {
                decoded = static_cast<UChar32>(value);
            }
        } else {
            std::string lower;
            for (char c : capture) {
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            // Names that the letters of the test's alphabet can spell. If letters are added there,
            // this table may need more names: with q and u, for instance, "quot" could turn up and
            // would be left undecoded here.
            if (lower == "amp") decoded = '&';
            if (lower == "lt") decoded = '<';
            if (lower == "nbsp") decoded = ' ';
            if (lower == "hellip") decoded = 0x2026;
            if (lower == "gt") decoded = '>';
            if (lower == "apos") decoded = '\'';
            if (lower == "times") decoded = 0xD7;
        }
        if (decoded) {
            out.append(*decoded);
        } else {
            out.append(whole);
        }
        last = m->end(status);
    }
    out.append(input, last, input.length() - last);
    std::string result;
    out.toUTF8String(result);
    return result;
}

// The alphabet repeats & and the semicolon and otherwise holds only characters that entities are
// made of, so that complete and nearly complete entities turn up often among short random strings.
TEST(LinkMetadataParser, EntityDecoderMatchesThePattern) {
    const std::vector<std::string> alphabet = {"&", "&", "#", "x", "X", "1", "0", "9", "a", "f", "F", "g",
                                               "l", "t", "m", "p", "n", "b", "s", ";", ";", "h", "e", "i", "o"};
    std::mt19937 rng(1216);
    for (int i = 0; i < 30'000; ++i) {
        const std::string sample = randomText(rng, alphabet, 16);
        ASSERT_EQ(P::decodeEntities(sample), icuDecode(sample)) << sample;
    }
}

TEST(LinkMetadataParser, RandomPagesKeepTheLimits) {
    // Pieces of real markup shuffled together, with broken UTF-8 among them: every result holds
    // the output limits and stays valid text. The sanitizer run makes this a memory check too.
    const std::vector<std::string> alphabet = {
        "<meta ", "<link ", "<title>", "</title>", ">", "\"", "'", "=", " ", "\n", "property=", "name=",
        "content=", "http-equiv=refresh", "url=", "og:title", "og:image", "description", "rel=icon", "href=",
        "sizes=", "32x32", "/a.png", ".svg", "&amp;", "&#x1F600;", "&#55296;", "&", ";", "#", "a", "\xff",
        "\xe2\x82", "\u00e9", "\u2028", "https://x.org/", "../", "%", "?q", "apple-touch-icon"};
    std::mt19937 rng(7);
    for (int i = 0; i < 20'000; ++i) {
        const std::string page = randomText(rng, alphabet, 60);
        const auto r = P::parse(page, base);
        // Each field is an optional string reached through a pointer, so *field asks whether it is
        // present and **field is the text. A field that would be empty must be absent instead.
        for (const auto* field : {&r.title, &r.description}) {
            if (*field) {
                EXPECT_FALSE((*field)->empty()) << page;
                EXPECT_LE(Text::characterCount(**field), P::outputCharacterLimit);
                EXPECT_TRUE(Text::isValidUtf8(**field)) << page;
            }
        }
    }
}

// ---- Hostile pages at the input cap: each must finish quickly (CTest TIMEOUT) ----

std::vector<std::pair<std::string_view, std::string>> hostilePages() {
    constexpr std::size_t n = P::inputCharacterLimit;
    // Appends whole units only, so the result may be slightly shorter than total, which counts
    // bytes and not characters. The unit must not be empty, or the loop would never end.
    const auto repeat = [](std::string_view unit, std::size_t total) {
        std::string out;
        while (out.size() + unit.size() <= total) {
            out += unit;
        }
        return out;
    };
    // The amounts taken off n leave room for the surrounding markup: "<meta " and ">" take 7, so n
    // - 8 keeps the closing bracket inside the cap. The first shape shows the danger. With no
    // equals sign, a scanner that retries from each letter and runs to the end would need about 45
    // billion steps for 300,000 letters.
    return {
        {"one long attribute name", "<meta " + std::string(n - 8, 'a') + ">"},
        {"long name then spaces", "<meta " + std::string(n / 2, 'a') + std::string(n / 2 - 8, ' ') + ">"},
        {"names and spaces", "<meta " + repeat("a ", n - 8) + ">"},
        {"unclosed quote", "<meta a=\"" + std::string(n - 10, 'x') + ">"},
        {"chained equals", "<meta " + repeat("a=", n - 8) + ">"},
        {"chained quotes", "<meta " + repeat("a=\"", n - 8) + ">"},
        {"entities without end", "<meta content=\"" + repeat("&#12345", n - 20) + "\">"},
        {"entity names", "<meta content=\"" + repeat("&amp;", n - 20) + "\">"},
        {"white space title", "<title>" + repeat(" \t\n\u2028", n - 20) + "</title>"},
        {"many empty tags", repeat("<meta><link>", n)},
        {"unfinished tags", repeat("<meta", n)},
        {"refresh with long content",
         "<meta http-equiv=refresh content=\"" + repeat("url =", n - 40) + "\">"},
        {"refresh spaces", "<meta http-equiv=refresh content=\"url" + std::string(n - 60, ' ') + "x\">"},
        {"icon hrefs", repeat("<link rel=icon sizes=1x1 href=/a>", n)},
    };
}

TEST(LinkMetadataParserHostile, PagesAtTheCapParse) {
    for (const auto& [name, page] : hostilePages()) {
        const auto result = P::parse(page, base);
        // size() counts bytes while the limit counts characters, and a character takes at most
        // four bytes in UTF-8.
        EXPECT_LE(result.title.value_or("").size(), 4 * P::outputCharacterLimit) << name;
    }
}

TEST(LinkMetadataParserHostile, ScannerMatchesThePatternOnHostileShapesOfModestSize) {
    std::vector<std::string> storage;
    // Kept small because the reference pattern itself backtracks over these shapes. In the third
    // tag the quote opened after a= closes just before h, so everything between is one value. The
    // later i= has nothing before the > and is no attribute, which leaves a single match.
    for (const std::string& tag : std::vector<std::string>{"<meta " + std::string(2000, 'a') + ">",
                                   "<meta " + std::string(1000, 'a') + "  =\"" + std::string(500, 'b') + ">",
                                   std::string("<meta a=\"b c='d' e=f g = \"h\" i=>"), std::string(300, 'a') + "=" + "'"}) {
        EXPECT_EQ(P::rawAttributes(tag), icuAttributes(tag, storage)) << tag.substr(0, 40);
    }
}

} // namespace
} // namespace orvel
