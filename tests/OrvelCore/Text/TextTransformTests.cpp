/*
 * Checks the text transforms one by one, then which of them are offered for a given text, and
 * finally their names and stored form. A transform returns either a text, which may be empty, or
 * nothing when the input cannot be converted. Offering is stricter than applying: some conversions
 * are held back for short input yet still work on request. Several line transforms depend on how
 * text is split into lines, so the splitter has tests of its own. Two tests use very large input
 * to catch patterns or loops whose cost grows too fast.
 */
#include "OrvelCore/Text/TextTransform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {
namespace {

using TextTransform::Transform;
using enum TextTransform::Transform;

// One row of the table below. An expected empty string is a success with an empty result, which is
// not the same as a transform that gives nothing.
struct Case {
    Transform transform;
    std::string_view input;
    std::optional<std::string_view> expected; // nullopt: the transform gives nothing
};

// A final line break ends the last line and adds none, so sorting b, a, a keeps one break at the
// end. Line transforms write a single kind of break: one CR LF in the input turns them all into CR
// LF. Sorting reads digits as numbers, so Item2 comes before item10. Removing duplicates keeps the
// first of two equivalent spellings but treats other letter case as different. In URL decoding a
// plus stays a plus, and broken escapes or incomplete UTF-8 give nothing instead of a partial
// text.
const Case transformCases[] = {
    // Case
    {uppercase, "stra\u00DFe caf\u00E9", "STRASSE CAF\u00C9"},
    {lowercase, "\u0391\u03A3 \u0130", "\u03B1\u03C2 i\u0307"}, // final sigma; dotted capital I
    {titleCase, "hello WORLD it's 3rd", "Hello World It's 3rd"},
    {titleCase, "it's 3rd o'neil mary-jane", "It's 3rd O'neil Mary-Jane"},
    {sentenceCase, "hello. WORLD! is it?yes", "Hello. World! Is it?yes"},
    {sentenceCase, "first line\nsecond LINE", "First line\nSecond line"},
    {sentenceCase, "release 1.2 is out", "Release 1.2 Is out"},
    {camelCase, "hello world", "helloWorld"},
    {camelCase, "XMLFileReader", "xmlFileReader"},
    {camelCase, "Don't stop", "dontStop"},
    {camelCase, "--- !!", ""},
    {snakeCase, "getURLForID", "get_url_for_id"},
    {snakeCase, "JSONParserError", "json_parser_error"},
    {snakeCase, "--- !!", ""},
    {kebabCase, "item2Name", "item2-name"},
    {kebabCase, "user_id-value", "user-id-value"},
    {kebabCase, "--- !!", ""},
    // Whitespace
    {trimWhitespace, "  a  \n\n  b  \n", "a\n\n  b"},
    {trimWhitespace, "\n\n  x \t\r\n  y\u3000\r\n\r\n", "x\r\n  y"},
    {collapseWhitespace, "a\n\n\n\n  b   c  \n\n", "a\n\nb c"},
    {collapseWhitespace, "\n\n  x\t\ty  ", "x y"},
    {removeLineBreaks, "  a  \n\n  b  ", "a b"},
    {removeLineBreaks, "one\r\ntwo\u2028three\n", "one two three"},
    // Encoding
    {urlEncode, "a b&c=\u00E9~_.-", "a%20b%26c%3D%C3%A9~_.-"},
    {urlEncode, "/?#+", "%2F%3F%23%2B"},
    {urlDecode, "a%20b", "a b"},
    {urlDecode, "a+b%2B%c3%a9", "a+b+\u00E9"},
    {urlDecode, "100%", std::nullopt},
    {urlDecode, "%zz", std::nullopt},
    {urlDecode, "%E2%82", std::nullopt},
    {base64Encode, "hello", "aGVsbG8="},
    {base64Encode, "", ""},
    {base64Decode, "aGk=", "hi"}, // shorter than the palette's minimum, still decoded on request
    {base64Decode, "aGVsbG8gd29ybGQ=", "hello world"},
    {base64Decode, "not base64!", std::nullopt},
    // Lines
    {sortLines, "b\na\na\n", "a\na\nb\n"},
    {sortLines, "item10\nItem2\nitem1", "item1\nItem2\nitem10"},
    {sortLines, "b\r\nA\na", "a\r\nA\r\nb"}, // case only breaks the tie; one CR LF makes every break CR LF
    {sortLinesDescending, "item10\nItem2\nitem1\n", "item10\nItem2\nitem1\n"},
    {sortLinesDescending, "a\nb\nA", "b\nA\na"},
    // Canonically equivalent lines tie and keep their order, in both directions.
    {sortLines, "b\ncafe\u0301\ncaf\u00E9\ncafe\u0301\na", "a\nb\ncafe\u0301\ncaf\u00E9\ncafe\u0301"},
    {sortLinesDescending, "caf\u00E9\nb\ncafe\u0301\n\n", "caf\u00E9\ncafe\u0301\nb\n\n"},
    {reverseLines, "b\na\na\n", "a\na\nb\n"},
    {reverseLines, "1\r\n2\n3", "3\r\n2\r\n1"},
    {removeDuplicateLines, "b\na\na\n", "b\na\n"},
    {removeDuplicateLines, "caf\u00E9\ncafe\u0301\nCaf\u00E9\n a", "caf\u00E9\nCaf\u00E9\n a"},
    {removeEmptyLines, "\n\n", "\n"},
    {removeEmptyLines, "a\n \t\n\nb\r\n", "a\r\nb\r\n"},
    // Cleanup
    {smartQuotesToStraight, "\u201CIt\u2019s\u201D \u2018a\u2019 \u201Eb\u201F 5\u2032 6\u2033 \"x\" 'y'",
     "\"It's\" 'a' \"b\" 5' 6\" \"x\" 'y'"},
    {stripMarkdown, "**bold** and _it_ and `a*b*c` here", "bold and it and a*b*c here"},
    {stripMarkdown, "## Heading ##", "Heading"},
    {stripMarkdown, "- [x] done\n- [ ] open\n  * item", "\u2611 done\n\u2610 open\n  \u2022 item"},
    {stripMarkdown, "> > quoted", "quoted"},
    {stripMarkdown, "```js\nlet *a* = 1;\n```\nafter", "let *a* = 1;\nafter"},
    {stripMarkdown, "~~~\n# kept\n~~~\n", "# kept\n"},
    {stripMarkdown, "a\n***\n- - -\nb", "a\nb"},
    {stripMarkdown, "1. first\nsnake_case_name", "1. first\nsnake_case_name"},
    {stripMarkdown, "a `b *c*", "a `b c"},
    {stripMarkdown, "![alt](i.png) [text](http://x) [ref][1] <https://e.com> ~~old~~",
     "alt text ref https://e.com old"},
    {stripMarkdown, "[1]: https://example.com\nkept", "kept"},
    // Markers after other blanks, and emphasis that only a removed image brings together.
    {stripMarkdown, "\u00A0> quoted\n\t- item\nend #", "quoted\n\t\u2022 item\nend"},
    {stripMarkdown, "*![](a.png)*x*![](b.png)*", "x"},
};

TEST(TextTransformApply, PartExamples) {
    for (const auto& c : transformCases) {
        const auto result = TextTransform::apply(c.transform, c.input);
        // The table holds views while the result owns its string, so the expected view is copied
        // into the same optional type first.
        EXPECT_EQ(result, c.expected ? std::optional<std::string>(*c.expected) : std::nullopt)
            << TextTransform::rawValue(c.transform) << " of \"" << c.input << '"';
    }
}

TEST(TextTransformApply, JsonUsesTheReformatter) {
    // Members keep the order of the input, b before a, so the text is laid out anew without being
    // sorted.
    EXPECT_EQ(TextTransform::apply(jsonPretty, R"({"b":1,"a":[true,null]})"),
              "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ]\n}");
    EXPECT_EQ(TextTransform::apply(jsonMinify, "{\n  \"b\" : 1 ,\n \"a\": [ ]\n}"), R"({"b":1,"a":[]})");
    // A missing value makes the text invalid JSON, and then there is no result rather than the
    // input unchanged.
    EXPECT_EQ(TextTransform::apply(jsonPretty, "{\"a\":}"), std::nullopt);
    EXPECT_EQ(TextTransform::apply(jsonMinify, "plain"), std::nullopt);
}

TEST(TextTransformApply, LineSortFollowsTheLocale) {
    // Swedish sorts ä after z; German sorts it with a.
    EXPECT_EQ(TextTransform::apply(sortLines, "z\n\u00E4\na", "de_DE"), "a\n\u00E4\nz");
    // The same three lines as above with only the locale changed, so the order must come from the
    // locale passed in and not from code points.
    EXPECT_EQ(TextTransform::apply(sortLines, "z\n\u00E4\na", "sv_SE"), "a\nz\n\u00E4");
    // Full-width digits and letters compare by value, like their ASCII forms.
    EXPECT_EQ(TextTransform::apply(sortLines, "file\uFF11\uFF10\nfile9", "en_US"), "file9\nfile\uFF11\uFF10");
}

// Unclosed emphasis markers and long space runs make some patterns backtrack for every
// opener; the strip still ends and the ordinary lines around such a line are stripped.
TEST(TextTransformApply, StripMarkdownSurvivesBacktrackingLines) {
    // 50,000 openers without a closing pair: a search that starts at each one and runs to the end
    // of the line would take quadratic time.
    std::string unclosed;
    for (int i = 0; i < 50'000; ++i) {
        unclosed += "**a ";
    }
    // 200,000 blanks before a # that does not end the line, so a pattern for trailing blanks and
    // markers can match a long way and then fail, again from every starting point.
    const std::string spaces = std::string(200'000, ' ') + "#x";
    const auto result =
        TextTransform::apply(stripMarkdown, "**bold** start\n" + unclosed + "\n" + spaces + "\n_end_");
    ASSERT_TRUE(result);
    const auto split = TextTransform::lines(*result);
    // Four lines go in and four must come out, so neither difficult line may vanish or swallow its
    // neighbour. Only the first and last are compared, because the test does not fix what the two
    // between them turn into.
    ASSERT_EQ(split.lines.size(), 4u);
    EXPECT_EQ(split.lines.front(), "bold start");
    EXPECT_EQ(split.lines.back(), "end");
}

// Once reported as 20 s for 87 KB (the machine was under load). At 600 KB, a transform or
// applicability test of quadratic cost would overrun the test time limit many times over.
TEST(TextTransformApply, EveryTransformOnALargeTextOfMostlyEmptyLines) {
    std::string text;
    // Each round adds 20 characters, ten empty lines and one line of words, so the loop runs
    // 30,000 times.
    while (text.size() < 600'000) {
        text += "\n\n\n\n\n\n\n\n\n\nword Word\n";
    }
    const auto offered = TextTransform::applicable(text);
    EXPECT_NE(std::ranges::find(offered, removeEmptyLines), offered.end());
    // Running every transform to its end is the check. Only the removal of empty lines has its
    // result examined, since others, such as JSON formatting, may give nothing for this text.
    for (const Transform transform : TextTransform::allCases) {
        const auto result = TextTransform::apply(transform, text, "en_US");
        if (transform == removeEmptyLines) {
            ASSERT_TRUE(result);
            // Two breaks in a row would mean that an empty line is left.
            EXPECT_EQ(result->find("\n\n"), std::string::npos);
        }
    }
}

TEST(TextTransformSplitting, LinesAndWords) {
    using TextTransform::LineSplit;
    // Empty text is one empty line, not zero lines. The last field tells whether the text ended in
    // a break, so that joining can restore it.
    EXPECT_EQ(TextTransform::lines(""), (LineSplit{{""}, "\n", false}));
    EXPECT_EQ(TextTransform::lines("a\n"), (LineSplit{{"a"}, "\n", true}));
    // The first break ends a and the second ends an empty line, which makes two lines and not
    // three.
    EXPECT_EQ(TextTransform::lines("a\n\n"), (LineSplit{{"a", ""}, "\n", true}));
    // The literal is cut after \\x0B and \\x0C because a hexadecimal escape takes every hex digit
    // that follows, and c and d would be read as part of it. Seven kinds of break separate the
    // letters, and the single CR LF decides the break used for joining.
    EXPECT_EQ(TextTransform::lines("a\rb\x0B"
                                   "c\x0C"
                                   "d\u0085e\u2028f\u2029g\r\n"),
              (LineSplit{{"a", "b", "c", "d", "e", "f", "g"}, "\r\n", true}));
    EXPECT_EQ(TextTransform::lines("a\r\n\nb"), (LineSplit{{"a", "", "b"}, "\r\n", false}));

    using Words = std::vector<std::string>;
    // A run of capitals ends before its last letter when a small letter follows, so JSONParser
    // splits before the P.
    EXPECT_EQ(TextTransform::words("JSONParserError"), (Words{"JSON", "Parser", "Error"}));
    EXPECT_EQ(TextTransform::words("XMLFileReader"), (Words{"XML", "File", "Reader"}));
    EXPECT_EQ(TextTransform::words("getURLForID"), (Words{"get", "URL", "For", "ID"}));
    // A digit stays with the word before it and the next capital starts a new one, which is why
    // the kebab form is item2-name.
    EXPECT_EQ(TextTransform::words("item2Name"), (Words{"item2", "Name"}));
    EXPECT_EQ(TextTransform::words("user_id-value"), (Words{"user", "id", "value"}));
    // An apostrophe disappears without splitting the word. Accented capitals follow the same rule
    // as plain ones, so the last É goes to the second word.
    EXPECT_EQ(TextTransform::words("don\u2019t \u00C9TAT\u00C9cole"),
              (Words{"dont", "\u00C9TAT", "\u00C9cole"}));
}

TEST(TextTransformOffer, WhichTransformsForWhichTexts) {
    using List = std::vector<Transform>;
    const List oneLine = {uppercase,          lowercase, titleCase,    sentenceCase,
                          camelCase,          snakeCase, kebabCase,    trimWhitespace,
                          collapseWhitespace, urlEncode, base64Encode, smartQuotesToStraight,
                          stripMarkdown};
    List twoLines = oneLine;
    // Index 9 lies between collapseWhitespace and urlEncode. This insertion has to match the
    // declaration order, because offers are compared as ordered lists.
    twoLines.insert(twoLines.begin() + 9, removeLineBreaks);
    // Goes before the last two entries, the cleanup transforms, so the line transforms keep their
    // declared place.
    twoLines.insert(twoLines.end() - 2,
                    {sortLines, sortLinesDescending, reverseLines, removeDuplicateLines, removeEmptyLines});
    // Takes the list by value, so oneLine and twoLines stay unchanged for the other rows.
    auto with = [](List list, std::initializer_list<Transform> extra) {
        for (const Transform t : extra) {
            list.push_back(t);
        }
        // Sorting by enum value puts the extras, added at the end, into declaration order, the
        // order in which offers are expected.
        std::ranges::sort(list);
        return list;
    };

    struct Offer {
        std::string_view text;
        List expected;
    };
    // An empty text gets no offers. A single break at the end still leaves one line, while a\\n\\n
    // has two and gets the line transforms. Decoders are offered only when decoding would work, so
    // 100% and %zz get the plain list. JSON is recognized on one line or several, and its two
    // transforms are added to whichever list fits the line count.
    const Offer offers[] = {
        {"", {}},
        {"hello there", oneLine},
        {"a\n", oneLine},
        {"hello\nthere", twoLines},
        {"a\n\n", twoLines},
        {"a%20b", with(oneLine, {urlDecode})},
        {"100%", oneLine},
        {"%zz", oneLine},
        {"%E2%82", oneLine},
        {"aGVsbG8gd29ybGQ=", with(oneLine, {base64Decode})},
        {"aGk=", oneLine}, // under eight Base64 characters
        {R"({"a": [1, 2]})", with(oneLine, {jsonPretty, jsonMinify})},
        {"[1,\n2]", with(twoLines, {jsonPretty, jsonMinify})},
    };
    for (const auto& o : offers) {
        EXPECT_EQ(TextTransform::applicable(o.text), o.expected) << o.text;
    }
}

TEST(TextTransformNames, TitlesGroupsAndRawValues) {
    ASSERT_EQ(TextTransform::allCases.size(), 23u);
    EXPECT_EQ(TextTransform::allCases.front(), uppercase);
    EXPECT_EQ(TextTransform::allCases.back(), stripMarkdown);
    // Every transform has to return to itself through its raw name and through JSON, so two
    // transforms sharing a name would fail here.
    for (const Transform t : TextTransform::allCases) {
        EXPECT_EQ(TextTransform::transformFromRaw(TextTransform::rawValue(t)), t);
        EXPECT_EQ(nlohmann::json(t).get<Transform>(), t);
    }
    EXPECT_EQ(TextTransform::title(sortLines), "Sort Lines (A\u2192Z)");
    EXPECT_EQ(TextTransform::title(jsonPretty), "Pretty-print JSON");
    EXPECT_EQ(TextTransform::group(removeLineBreaks), TextTransform::Group::whitespace);
    // The enumerator ends in an underscore because case is a C++ keyword; the raw name goes
    // without it.
    EXPECT_EQ(TextTransform::rawValue(TextTransform::Group::case_), "case");
    EXPECT_EQ(TextTransform::groupFromRaw("case"), TextTransform::Group::case_);
    EXPECT_EQ(TextTransform::title(TextTransform::Group::json), "JSON");
    EXPECT_EQ(TextTransform::transformFromRaw("Uppercase"), std::nullopt);
    // A string with an unknown name is corrupted data, while a number is the wrong type. Both come
    // back as error values here, and the library conversion below throws instead.
    EXPECT_EQ(TextTransform::decodeTransform("upper"), std::unexpected(DecodingError::dataCorrupted));
    EXPECT_EQ(TextTransform::decodeTransform(3), std::unexpected(DecodingError::typeMismatch));
    EXPECT_THROW((void)nlohmann::json("upper").get<Transform>(), DecodingFailure);
}

} // namespace
} // namespace orvel
