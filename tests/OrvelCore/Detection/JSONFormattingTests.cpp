#include "OrvelCore/Detection/JSONFormatting.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(std::count(pretty->begin(), pretty->end(), '\n'), 2 * limit);
    EXPECT_EQ(TextTransform::reformatJSON(deepest, nullopt), deepest);
    const std::string tooDeep = "[" + deepest + "]";
    EXPECT_EQ(TextTransform::jsonBytes(tooDeep), nullopt);
}

TEST(JSONFormatting, RespectsTheByteLimit) {
    // Exactly 5,000,000 bytes after trimming; the white space around does not count.
    const std::string atLimit = "\n [" + repeat("0,", 2'499'998) + "0 ] \n";
    EXPECT_TRUE(TextTransform::jsonBytes(atLimit));
    const auto minified = TextTransform::reformatJSON(atLimit, nullopt);
    ASSERT_TRUE(minified);
    EXPECT_EQ(minified->size(), 4'999'999u);
    EXPECT_EQ(TextTransform::jsonBytes("[" + repeat("0,", 2'499'998) + "0  ]"), nullopt);
}

} // namespace
} // namespace orvel
