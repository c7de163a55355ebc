/*
 * These tests check how a highlighter splits source text into runs, each with one role, and they
 * mostly read its result through a helper that looks up a piece of text and names the role painted
 * over it. A table of small snippets pins the rules for each language. Further tests cover the
 * UTF-16 offsets, the length limit, the display names and the keyword sets. The last tests compare
 * the hand-written scanners with equivalent ICU patterns on thousands of pseudo-random texts, then
 * feed the highlighter very long literals and many unclosed comments.
 */
#include "OrvelUI/Panel/SyntaxHighlighter.h"

#include "OrvelCore/Base/Text.h"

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

using SyntaxHighlighter::Range;
using SyntaxHighlighter::TokenRole;
namespace SH = SyntaxHighlighter;

// Turns a role into the word used in the expectation tables, so that a failed comparison prints
// readable text. The switch has no default, which lets a compiler with switch warnings point out
// an enumerator that has no name yet; "?" is returned only for a value that matches no case.
std::string roleName(TokenRole role) {
    switch (role) {
    case TokenRole::plainText: return "plain";
    case TokenRole::keyword: return "keyword";
    case TokenRole::string: return "string";
    case TokenRole::number: return "number";
    case TokenRole::comment: return "comment";
    case TokenRole::type: return "type";
    case TokenRole::functionCall: return "call";
    case TokenRole::attribute: return "attribute";
    case TokenRole::member: return "member";
    case TokenRole::jsonKey: return "key";
    case TokenRole::background: return "background";
    case TokenRole::lineNumber: return "lineNumber";
    }
    return "?";
}

// The role of every unit of the first occurrence of `needle` after `from`, or "mixed".
std::string roleOf(const SH::Highlight& highlight, std::u16string_view needle, std::size_t from = 0) {
    const std::size_t at = std::u16string_view(highlight.text).find(needle, from);
    // A needle that is not in the text yields its own word, so a mistyped table row fails instead
    // of passing as "plain".
    if (at == std::u16string_view::npos) return "absent";
    std::optional<TokenRole> seen;
    for (const SH::Run& run : highlight.runs) {
        const std::size_t end = run.start + run.length;
        // Keeps only runs that overlap the half-open span from `at` to `at + needle.size()`. A run
        // that merely touches either end is skipped, so neighbours of the needle do not make the
        // answer "mixed".
        if (end <= at || run.start >= at + needle.size()) continue;
        // Several runs may share the needle as long as their roles agree; where one role is split
        // into runs does not matter here.
        if (seen && *seen != run.role) return "mixed";
        seen = run.role;
    }
    // "none" means that the text was found but no run overlaps it, which differs from a run with
    // the role "plain".
    return seen ? roleName(*seen) : "none";
}

struct Case {
    // An absent id and an empty one are different inputs: "const" is a keyword under the first and
    // plain under the second.
    std::optional<std::string> language;
    std::string text;
    // Searched in the highlighted UTF-16 text, where the first occurrence counts. It must be long
    // enough to hit the intended place, as in `//x" + y`.
    std::u16string needle;
    std::string role;
};

TEST(SyntaxHighlighter, PaintsTheTokensOfEachLanguage) {
    const std::vector<Case> cases{
        // JavaScript: keywords, types, calls, members, numbers, strings, comments.
        {"javascript", "const total = items.count + 3.14;", u"const", "keyword"},
        {"javascript", "const total = items.count + 3.14;", u"count", "member"},
        {"javascript", "const total = items.count + 3.14;", u"3.14", "number"},
        {"javascript", "let url = \"http://x\" + y", u"\"http:", "string"},
        {"javascript", "let url = \"http://x\" + y", u"//x\" + y", "comment"},
        {"javascript", "obj.method(1)", u"method", "call"},
        {"javascript", "obj.Value", u"Value", "type"},
        {"javascript", "if (IF) return", u"IF", "type"},
        {"javascript", "let A = 1", u"A", "plain"},
        {"javascript", "let URL = 1", u"URL", "type"},
        {"javascript", "x = 0x1F + 1e10 + abc123", u"0x1F", "plain"},
        {"javascript", "x = 0x1F + 1e10 + abc123", u"1e10", "plain"},
        {"javascript", "x = 0x1F + 1e10 + abc123", u"abc123", "plain"},
        {"javascript", "s = 'return 42 f()'", u"'return 42 f()'", "string"},
        {"javascript", "/* return\n 42 */ x", u"/* return\n 42 */", "comment"},
        {"javascript", "a = `multi\nline`", u"`multi\nline`", "string"},
        {"javascript", "a = \"open\nclose\"", u"\"open", "plain"},
        {"javascript", "@Component class", u"@Component", "attribute"},
        {"javascript", "mail me@home.org", u"@home", "plain"},
        // Absent id and "code": javascript keywords and "//" comments; empty id: no keywords.
        {std::nullopt, "const x // note", u"const", "keyword"},
        {std::nullopt, "const x // note", u"// note", "comment"},
        {"CODE", "yield", u"yield", "keyword"},
        {"", "const x", u"const", "plain"},
        // Swift: directives, types.
        {"swift", "#if DEBUG\nguard let x else { return nil }", u"#if", "attribute"},
        {"swift", "#if DEBUG\nguard let x else { return nil }", u"DEBUG", "type"},
        {"swift", "#if DEBUG\nguard let x else { return nil }", u"guard", "keyword"},
        {"Swift", "func f() -> Int { 1 }", u"func", "keyword"},
        // Python: hash comments, slash-star comments everywhere, keywords.
        {"python", "def f(): return None # done", u"def", "keyword"},
        {"python", "def f(): return None # done", u"None", "keyword"},
        {"python", "def f(): return None # done", u"# done", "comment"},
        {"python", "x = 1 // 2", u"//", "plain"},
        {"python", "s = \"a#b\"", u"#b\"", "comment"},
        {"shell", "echo hi /* x */", u"/* x */", "comment"},
        {"shell", "if true; then echo; fi", u"fi", "keyword"},
        // SQL: keywords in any case and "--" comments.
        {"sql", "select id From t -- rows", u"select", "keyword"},
        {"sql", "select id From t -- rows", u"From", "keyword"},
        {"sql", "select id From t -- rows", u"-- rows", "comment"},
        {"sql", "select 1 // two", u"// two", "comment"},
        // Go and Rust keyword sets.
        {"go", "func main() { defer close(ch) }", u"defer", "keyword"},
        {"go", "func main() { defer close(ch) }", u"close", "call"},
        {"rust", "pub fn new() -> Self { Self }", u"pub", "keyword"},
        {"rust", "pub fn new() -> Self { Self }", u"Self", "keyword"},
        // Ids without a keyword set.
        {"kotlin", "val x = 1", u"val", "plain"},
        {"ruby", "puts 1 # hi", u"# hi", "comment"},
        // JSON rules.
        {"json", "{\"name\": \"Ann\", \"n\": -12.5e3, \"ok\": true, \"tags\": [\"a\"]}", u"\"name\"", "key"},
        {"json", "{\"name\": \"Ann\", \"n\": -12.5e3, \"ok\": true, \"tags\": [\"a\"]}", u"\"Ann\"", "string"},
        {"json", "{\"name\": \"Ann\", \"n\": -12.5e3, \"ok\": true, \"tags\": [\"a\"]}", u"12.5e3", "number"},
        {"json", "{\"name\": \"Ann\", \"n\": -12.5e3, \"ok\": true, \"tags\": [\"a\"]}", u"-", "plain"},
        {"json", "{\"name\": \"Ann\", \"n\": -12.5e3, \"ok\": true, \"tags\": [\"a\"]}", u"true", "keyword"},
        {"json", "{\"name\": \"Ann\", \"n\": -12.5e3, \"ok\": true, \"tags\": [\"a\"]}", u"\"a\"", "plain"},
        {"json", "{\"s\": \"is true\"}", u"is true", "string"},
        {"json", "{\"s\": \"two\nlines\"}", u"\"two\nlines\"", "string"},
        {"JSON", "{\"k\" : null}", u"\"k\"", "key"},
    };
    for (const Case& c : cases) {
        const SH::Highlight h = SH::highlight(c.text, c.language);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
        // names the language, text and needle because the rows share this one line.
        EXPECT_EQ(roleOf(h, c.needle), c.role)
            << c.language.value_or("<absent>") << ": " << c.text << " / " << Text::fromUtf16(c.needle);
    }
}

// Checks that the runs tile the text: each starts where the previous one ended, none is empty, and
// the last ends at the text's size. A gap, an overlap or a wrong order breaks the first check.
TEST(SyntaxHighlighter, RunsCoverTheTextInUtf16Units) {
    const SH::Highlight h = SH::highlight("let 😀 = \"é\" // x", std::string("javascript"));
    // Must hold before the offsets below mean anything, so a mismatch ends the test here.
    ASSERT_EQ(h.text, u"let 😀 = \"é\" // x");
    std::size_t next = 0;
    for (const SH::Run& run : h.runs) {
        EXPECT_EQ(run.start, next);
        EXPECT_GT(run.length, 0u);
        next = run.start + run.length;
    }
    EXPECT_EQ(next, h.text.size());
    // The emoji takes two units, so the string starts at unit 9.
    EXPECT_EQ(roleOf(h, u"\"é\""), "string");
    // The unit matters: the same quote is at byte 11 in UTF-8 and at code point 8, so only UTF-16
    // counting gives 9.
    EXPECT_EQ(h.text.find(u"\"é\""), 9u);
    // Empty text gives no runs at all, not a single run of length zero.
    EXPECT_TRUE(SH::highlight("", std::nullopt).runs.empty());
}

// The limit counts user-visible characters. The input has 200,010 emoji of four units each,
// 800,040 units in all, and the cut must leave 200,000 of them, or 800,000 units. Since each emoji
// is two code points, counting code points would leave 400,000 units and counting units only
// 200,000.
TEST(SyntaxHighlighter, CutsTheTextToItsFirstTwoHundredThousandCharacters) {
    std::string text;
    for (int i = 0; i < 200'010; ++i) text += "👍🏽";  // one character, four units
    const SH::Highlight h = SH::highlight(text, std::nullopt);
    EXPECT_EQ(h.text.size(), 800'000u);
    EXPECT_EQ(Text::characterCount(Text::fromUtf16(h.text)), SH::characterLimit);
    // Text below the limit keeps its full length.
    EXPECT_EQ(SH::highlight(std::string(50, 'a'), std::nullopt).text.size(), 50u);
}

// The lookup ignores case, as "cpp" and "CPP" both give "C++". Other ids are capitalised word by
// word with the rest lowered, so "KOTLIN" becomes "Kotlin", and the first letter may be outside
// ASCII. An empty id gives the same name as "code".
TEST(SyntaxHighlighter, DisplayNames) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"javascript", "JavaScript"}, {"TypeScript", "TypeScript"}, {"json", "JSON"}, {"JWT", "JWT"},
        {"sql", "SQL"}, {"html", "HTML"}, {"css", "CSS"}, {"yaml", "YAML"}, {"cpp", "C++"}, {"CPP", "C++"},
        {"shell", "Shell"}, {"csharp", "C#"}, {"php", "PHP"}, {"graphql", "GraphQL"}, {"code", "Code"},
        {"", "Code"}, {"kotlin", "Kotlin"}, {"KOTLIN", "Kotlin"}, {"swift", "Swift"},
        {"objective c", "Objective C"}, {"élan", "Élan"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(SH::languageDisplayName(id), name) << id;
}

// Pins the number of keywords in each set, so adding or removing one means changing the count here
// too. The size check together with the lookups proves that the table has these ids and no others.
TEST(SyntaxHighlighter, KeywordTableHasItsEightSets) {
    const auto& table = SH::keywords();
    const std::vector<std::pair<std::string, std::size_t>> counts{
        {"swift", 50}, {"javascript", 35}, {"typescript", 33}, {"python", 34},
        {"go", 26},    {"rust", 29},       {"sql", 38},        {"shell", 21},
    };
    EXPECT_EQ(table.size(), counts.size());
    for (const auto& [id, count] : counts) {
        ASSERT_TRUE(table.contains(id)) << id;
        EXPECT_EQ(table.at(id).size(), count) << id;
    }
}

// The ranges that ICU finds for a pattern (group `group`), on small texts where it cannot overflow.
std::vector<Range> icuRanges(const char16_t* pattern, int group, std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
    EXPECT_TRUE(U_SUCCESS(status));
    // Passing false and a length makes a read-only alias of the caller's buffer, with no
    // terminator expected, so `text` must stay alive throughout. The matcher in turn refers to
    // this string and to the compiled pattern; both are declared before it and are therefore
    // destroyed after it.
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    std::vector<Range> ranges;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(group, status);
        // ICU reports -1 for a group that took no part in the match.
        if (start < 0) continue;
        ranges.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(matcher->end(group, status))});
    }
    EXPECT_TRUE(U_SUCCESS(status));
    return ranges;
}

// Makes a failing text readable: printable ASCII stays, and any other unit becomes its decimal
// value. A newline shows as <10> and a lone high surrogate 0xD83D as <55357>, which has no valid
// UTF-8 form of its own.
std::string show(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else out += "<" + std::to_string(static_cast<unsigned>(c)) + ">";
    }
    return out;
}

// Random texts over the characters that matter to the patterns: quotes, escapes, slashes, stars,
// colons, line terminators, white space and both halves of a surrogate pair (also alone).
std::vector<std::u16string> varied(std::size_t count) {
    // The line terminators are here because ICU's dot does not match them by default, so a
    // backslash before one is not a valid escape in the patterns.
    static constexpr char16_t alphabet[] = {u'"', u'\'', u'`', u'\\', u'/', u'*', u':', u'\n', u'\r',
                                            u' ', u'\t', u'a', u'1', 0x2028, 0x0085, 0x00A0, 0xD83D,
                                            0xDE00, u'#', u'-'};
    // The fixed seed repeats the same texts on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(31);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<std::size_t> length(0, 48);
    std::vector<std::u16string> texts{u"", u"/*", u"/*/", u"/**/", u"/* a */ b /* c", u"\"\\\"\\\"", u"\"a\\\n\"",
                                      u"`a\nb`", u"'x\"y'", u"\"\\😀\"", u"{\"a\" \"b\": \"c\"}", u"a: \"x\\\r\""};
    while (texts.size() < count) {
        std::u16string text;
        const std::size_t n = length(random);
        for (std::size_t i = 0; i < n; ++i) {
            // Runs of one character make the long openings and escapes that the faults need.
            const char16_t c = alphabet[pick(random)];
            // One draw in four appends one to six copies, the others a single one, so 48 draws can
            // give up to 288 units.
            text.append(random() % 4 == 0 ? 1 + random() % 6 : 1, c);
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// The patterns define the expected ranges, and the scanners must match them exactly, unclosed and
// overlapping candidates included. ASSERT stops at the first differing text instead of reporting
// thousands.
TEST(SyntaxHighlighterScanners, FindTheSameRangesAsThePatterns) {
    for (const std::u16string& text : varied(20'000)) {
        ASSERT_EQ(SH::blockComments(text), icuRanges(u"/\\*[\\s\\S]*?\\*/", 0, text)) << show(text);
        // Double and single quotes may not cross a newline, but backticks may. A different quote
        // inside a literal is ordinary content, so `'x"y'` is one range, 0 to 5.
        ASSERT_EQ(SH::stringLiterals(text),
                  icuRanges(u"\"(?:\\\\.|[^\"\\\\\\n])*\"|'(?:\\\\.|[^'\\\\\\n])*'|`(?:\\\\.|[^`\\\\])*`", 0, text))
            << show(text);
        // Group 1 leaves the colon and the white space out of the range; the key pattern below
        // does the same on its other side.
        ASSERT_EQ(SH::jsonStringValues(text), icuRanges(u":\\s*(\"(?:\\\\.|[^\"\\\\])*\")", 1, text)) << show(text);
        ASSERT_EQ(SH::jsonKeys(text), icuRanges(u"(\"(?:\\\\.|[^\"\\\\])*\")\\s*:", 1, text)) << show(text);
    }
}

// On input this long, a repeated group can exhaust ICU's backtracking stack. Looking at tokens
// after the literal shows that highlighting carried on past it. Both literal texts stay under the
// 200,000-character limit, so their tails are not cut off.
TEST(SyntaxHighlighterScanners, LongLiteralsAndUnclosedCommentsKeepTheRestHighlighted) {
    // A literal of 150,000 characters, then a comment and a number on the next lines.
    const std::string literal = "\"" + std::string(150'000, 'x') + "\"";
    const SH::Highlight code = SH::highlight("a = " + literal + "\n// end\n42", std::nullopt);
    EXPECT_EQ(roleOf(code, u"xxxx"), "string");
    EXPECT_EQ(roleOf(code, u"// end"), "comment");
    EXPECT_EQ(roleOf(code, u"42"), "number");

    const SH::Highlight json = SH::highlight("{\"k\": " + literal + ", \"n\": 7}", std::string("json"));
    EXPECT_EQ(roleOf(json, u"xxxx"), "string");
    EXPECT_EQ(roleOf(json, u"\"n\""), "key");
    EXPECT_EQ(roleOf(json, u"7"), "number");

    std::string openings;
    // These 100,000 units hold no closing mark, so none of the openings is a comment. Searching to
    // the end again from each of them would read about a billion units.
    for (int i = 0; i < 20'000; ++i) openings += "/* x ";
    const SH::Highlight unclosed = SH::highlight(openings + "\nreturn 1", std::nullopt);
    EXPECT_EQ(roleOf(unclosed, u"/* x"), "plain");
    EXPECT_EQ(roleOf(unclosed, u"return"), "keyword");
}

} // namespace
} // namespace orvel
