/*
 * Exercises the strict JSON path: StrictJSON accepts or parses a text, TextTransform::jsonBytes
 * returns the trimmed document, and reformatJSON writes it indented or, given nullopt, minified.
 * The tests pin what must survive reformatting, what must be refused, and the limits on depth,
 * input size and indented output size. Several inputs are huge or hostile in shape, so refusing
 * them without a crash or a long wait is part of the expectation. TextDetector and
 * TextTransform::applicable are checked for agreement with those refusals.
 */
#include "OrvelCore/Detection/JSONFormatting.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelCore/Text/TextTransform.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>

namespace orvel {
namespace {

using std::nullopt;
constexpr std::string_view twoSpaces = "  ";

using test::repeat;

struct FormatCase {
    std::string_view input;
    std::string_view pretty;
    std::string_view minified;
};

TEST(JSONFormatting, PrettyAndMinifiedKeepWhatWasWritten) {
    // Only white space between tokens may change. Number spellings such as 1.50 and 1E5, escapes
    // and key order stay as written, and brackets or commas inside strings must not be taken for
    // structure. Empty containers close up to {} or [] in both forms, even when a line break stood
    // inside them.
    const FormatCase cases[] = {
        {"[1, [2, 3], { }, [ ]]",
         "[\n  1,\n  [\n    2,\n    3\n  ],\n  {},\n  []\n]",
         "[1,[2,3],{},[]]"},
        {"\n  {\"z\" : 1,\"a\":{\"b\":[true,null]}}  \n",
         "{\n  \"z\": 1,\n  \"a\": {\n    \"b\": [\n      true,\n      null\n    ]\n  }\n}",
         "{\"z\":1,\"a\":{\"b\":[true,null]}}"},
        {"[1.50, 1E5, -0, \"\\u00e9\"]",
         "[\n  1.50,\n  1E5,\n  -0,\n  \"\\u00e9\"\n]",
         "[1.50,1E5,-0,\"\\u00e9\"]"},
        {"{\"k, [x]: {y}\": \"a \\\"quoted\\\" ,] text\\\\\"}",
         "{\n  \"k, [x]: {y}\": \"a \\\"quoted\\\" ,] text\\\\\"\n}",
         "{\"k, [x]: {y}\":\"a \\\"quoted\\\" ,] text\\\\\"}"},
        {"[\",]\"]", "[\n  \",]\"\n]", "[\",]\"]"},
        {"{\"a\": {\n\t}, \"b\": [\r\n]}", "{\n  \"a\": {},\n  \"b\": []\n}", "{\"a\":{},\"b\":[]}"},
        {"[]", "[]", "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextTransform::reformatJSON(c.input, twoSpaces), c.pretty) << c.input;
        EXPECT_EQ(TextTransform::reformatJSON(c.input, nullopt), c.minified) << c.input;
    }
}

TEST(JSONFormatting, RefusesWhatIsNotADocument) {
    // Scalars are valid JSON values but are refused because the top level must be an object or an
    // array. The other rows are syntax errors, among them trailing commas with white space before
    // the bracket, a byte order mark, a leading zero and a comment.
    const std::string_view cases[] = {
        "", "   \n", "\"text\"", "42", "true", "null",
        "[1,2,]", "{\"a\": 1 ,\n }", "[1, 2, \t]", "[1 2]", "{a: 1}", "{\"a\": 1",
        "[1] x", "\xEF\xBB\xBF[1]", "[01]", "['a']", "[1] // note",
    };
    for (const auto text : cases) {
        EXPECT_EQ(TextTransform::jsonBytes(text), nullopt) << text;
        EXPECT_EQ(TextTransform::reformatJSON(text, twoSpaces), nullopt) << text;
    }
    EXPECT_EQ(TextTransform::jsonBytes(" \n[1] \n"), "[1]");
}

TEST(JSONFormatting, DeepNestingIsRefusedWithoutCrashing) {
    // Code that recursed once per bracket could exhaust the stack here, so the depth limit has to
    // stop it early.
    const std::string openOnly = repeat("[", 1'000'000);
    EXPECT_EQ(TextTransform::jsonBytes(openOnly), nullopt);
    EXPECT_EQ(TextTransform::reformatJSON(openOnly, twoSpaces), nullopt);
    EXPECT_FALSE(TextDetector::isJSON(openOnly));
    EXPECT_EQ(TextDetector::codeLanguage(openOnly), nullopt);

    // Balanced but absurdly deep: its pretty form would need terabytes.
    const std::string deep = repeat("[", 1'000'000) + repeat("]", 1'000'000);
    EXPECT_EQ(TextTransform::reformatJSON(deep, twoSpaces), nullopt);
    EXPECT_FALSE(TextDetector::isJSON(deep));

    const int limit = StrictJSON::maximumDepth;
    const std::string deepest = repeat("[", limit) + "0" + repeat("]", limit);
    const auto pretty = TextTransform::reformatJSON(deepest, twoSpaces);
    ASSERT_TRUE(pretty);
    // Each opening bracket is followed by a line break and each closing one is preceded by one.
    // Depth 2 gives "[", "[", "0", "]", "]" on five lines, so 4 breaks.
    EXPECT_EQ(std::count(pretty->begin(), pretty->end(), '\n'), 2 * limit);
    EXPECT_EQ(TextTransform::reformatJSON(deepest, nullopt), deepest);
    const std::string tooDeep = "[" + deepest + "]";
    EXPECT_EQ(TextTransform::jsonBytes(tooDeep), nullopt);
}

TEST(JSONFormatting, ANulByteAnywhereIsNotJSON) {
    using namespace std::string_literals;
    // Before, inside (between tokens, in a string, in a key) and after a valid document.
    const std::string cases[] = {
        "\0[1]"s,
        "\0{\"a\":1}"s,
        "[1,\0 2]"s,
        "[\"a\0b\"]"s,
        "{\"a\0\":1}"s,
        "{\"a\": \0 1}"s,
        "[1]\0"s,
        "[1]\0]"s,
        "[1]\0[2]"s,
        "{\"a\":1}\0{\"b\":2}"s,
        "[1]\0\0\0"s,
        "[1] \0 "s,
        "[1]\0"s + repeat("{", 16'000) + "]",
    };
    for (const auto& text : cases) {
        // The case number is printed in place of the text, which contains NUL bytes.
        const std::string shown = "case " + std::to_string(&text - cases);
        EXPECT_FALSE(StrictJSON::accepts(text)) << shown;
        // For the rows that start with an array this fails on the top-level type as well; the
        // object rows show that the NUL alone is enough.
        EXPECT_FALSE(StrictJSON::accepts(text, StrictJSON::TopLevel::object)) << shown;
        EXPECT_FALSE(StrictJSON::parse(text)) << shown;
        EXPECT_FALSE(TextDetector::isJSON(text)) << shown;
        EXPECT_EQ(TextTransform::jsonBytes(text), nullopt) << shown;
        EXPECT_EQ(TextTransform::reformatJSON(text, twoSpaces), nullopt) << shown;
        EXPECT_EQ(TextTransform::reformatJSON(text, nullopt), nullopt) << shown;
    }
    // The escaped form is a string like any other.
    const std::string escaped = R"(["a\u0000b"])";
    EXPECT_TRUE(TextDetector::isJSON(escaped));
    EXPECT_EQ(TextTransform::reformatJSON(escaped, nullopt), escaped);
}

TEST(JSONFormatting, StrictParseKeepsTheDepthLimit) {
    const int limit = StrictJSON::maximumDepth;
    const auto atLimit = StrictJSON::parse(repeat("[", limit) + repeat("]", limit));
    ASSERT_TRUE(atLimit);
    EXPECT_TRUE(atLimit->is_array());
    EXPECT_FALSE(StrictJSON::parse(repeat("[", limit + 1) + repeat("]", limit + 1)));
    EXPECT_FALSE(StrictJSON::parse(repeat("[", 1'000'000)));
    // The same text parses with the default top level; asking for an object is what rules out the
    // array.
    EXPECT_FALSE(StrictJSON::parse("[1]", StrictJSON::TopLevel::object));
    EXPECT_EQ(StrictJSON::parse(R"({"a":[1,"x"]})", StrictJSON::TopLevel::object)->at("a").at(1), "x");
}

TEST(JSONFormatting, ThePrettyFormIsBounded) {
    // Deep and made of short lines: every line carries the full indentation, about 500 times
    // the bytes of its one element.
    const int depth = StrictJSON::maximumDepth - 1;
    const std::string deepLines = repeat("[", depth) + repeat("1,", 50'000) + "1" + repeat("]", depth);
    // Shows that the document itself is valid and within the depth limit, so the refusal below can
    // only come from the size of its pretty form.
    ASSERT_TRUE(TextTransform::jsonBytes(deepLines));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(TextTransform::reformatJSON(deepLines, twoSpaces), nullopt);
    // The size has to be worked out before any output is written; building the text first would
    // cost the time and memory that the limit is there to save.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "counted, not built";
    // Minified it is no larger than it was.
    const auto minified = TextTransform::reformatJSON(deepLines, nullopt);
    ASSERT_TRUE(minified);
    EXPECT_EQ(*minified, deepLines);
    // The palette offers only what it can give.
    const auto offered = TextTransform::applicable(deepLines);
    EXPECT_EQ(std::ranges::count(offered, TextTransform::Transform::jsonPretty), 0);
    EXPECT_EQ(std::ranges::count(offered, TextTransform::Transform::jsonMinify), 1);

    // Small documents may grow past the multiple, up to the floor: 1,000 elements at depth 100
    // take about 200 KB indented, 100 times their 2 KB.
    const std::string small = repeat("[", 100) + repeat("1,", 1'000) + "1" + repeat("]", 100);
    const auto pretty = TextTransform::reformatJSON(small, twoSpaces);
    ASSERT_TRUE(pretty);
    EXPECT_GT(pretty->size(), TextTransform::reformattedGrowthLimit * small.size());
    EXPECT_LE(pretty->size(), TextTransform::reformattedByteFloor);
    // 1,000 breaks follow the commas, and the 100 opening and 100 closing brackets add one each.
    EXPECT_EQ(std::count(pretty->begin(), pretty->end(), '\n'), 1'000 + 2 * 100);
    EXPECT_EQ(std::ranges::count(TextTransform::applicable(small), TextTransform::Transform::jsonPretty), 1);

    // A large, shallow document keeps its pretty form.
    const std::string wide = "[" + repeat("{\"key\":[1,2]},", 100'000) + "0]";
    const auto widePretty = TextTransform::reformatJSON(wide, twoSpaces);
    ASSERT_TRUE(widePretty);
    EXPECT_GT(widePretty->size(), TextTransform::reformattedByteFloor);
}

TEST(JSONFormatting, RespectsTheByteLimit) {
    // Exactly 5,000,000 bytes after trimming; the white space around does not count.
    const std::string atLimit = "\n [" + repeat("0,", 2'499'998) + "0 ] \n";
    EXPECT_TRUE(TextTransform::jsonBytes(atLimit));
    const auto minified = TextTransform::reformatJSON(atLimit, nullopt);
    ASSERT_TRUE(minified);
    EXPECT_EQ(minified->size(), 4'999'999u);
    // The second space lies inside the brackets, so trimming cannot remove it and the document is
    // one byte too long.
    EXPECT_EQ(TextTransform::jsonBytes("[" + repeat("0,", 2'499'998) + "0  ]"), nullopt);
}

} // namespace
} // namespace orvel
