/*
 * Checks how several clip texts are joined into one, and when two separators count as the same.
 * Trimming does more than strip blanks: a text that becomes empty is dropped together with its
 * separator, while without trimming each text keeps its place. A separator is compared by its kind
 * as well as its string.
 */
#include "OrvelCore/Text/ClipMerge.h"
#include "OrvelCore/Text/MergeSeparator.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvel {
namespace {

// One padded text, one empty, one with a leading blank and one ending in a line break, so trimming
// and dropping both show.
const std::vector<std::string> texts = {"  a  ", "", " b", "\tc\r\n"};

TEST(ClipMerge, EachSeparatorWithAndWithoutTrimming) {
    struct Case {
        MergeSeparator separator;
        std::string_view title;
        std::string_view trimmed;
        std::string_view untrimmed;
    };
    // With a comma, trimming leaves a, b and c, hence two commas. Untrimmed, all four texts stay,
    // hence three commas, two of them side by side around the empty text.
    const Case cases[] = {
        {MergeSeparator::newline(), "New Line", "a\nb\nc", "  a  \n\n b\n\tc\r\n"},
        {MergeSeparator::blankLine(), "Blank Line", "a\n\nb\n\nc", "  a  \n\n\n\n b\n\n\tc\r\n"},
        {MergeSeparator::space(), "Space", "a b c", "  a     b \tc\r\n"},
        {MergeSeparator::comma(), "Comma", "a,b,c", "  a  ,, b,\tc\r\n"},
        {MergeSeparator::commaSpace(), "Comma + Space", "a, b, c", "  a  , ,  b, \tc\r\n"},
        {MergeSeparator::tab(), "Tab", "a\tb\tc", "  a  \t\t b\t\tc\r\n"},
        {MergeSeparator::custom(" | "), "Custom", "a | b | c", "  a   |  |  b | \tc\r\n"},
        {MergeSeparator::custom(""), "Custom", "abc", "  a   b\tc\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.separator.title(), c.title);
        EXPECT_EQ(ClipMerge::merge(texts, c.separator, true), c.trimmed) << c.title;
        EXPECT_EQ(ClipMerge::merge(texts, c.separator, false), c.untrimmed) << c.title;
    }
    EXPECT_EQ(ClipMerge::merge({}, MergeSeparator::comma(), false), "");
    EXPECT_EQ(ClipMerge::merge(std::vector<std::string>{" \n ", ""}, MergeSeparator::comma(), true), "");
    // Two empty texts still have one separator between them when nothing is trimmed.
    EXPECT_EQ(ClipMerge::merge(std::vector<std::string>{"", ""}, MergeSeparator::comma(), false), ",");
}

TEST(ClipMerge, PresetsAndEquality) {
    const auto& presets = MergeSeparator::presets();
    ASSERT_EQ(presets.size(), 6u);
    EXPECT_EQ(presets.front(), MergeSeparator::newline());
    EXPECT_EQ(presets.back(), MergeSeparator::tab());
    for (const auto& preset : presets) {
        EXPECT_NE(preset.kind(), MergeSeparator::Kind::custom);
    }
    EXPECT_EQ(MergeSeparator::newline().string(), "\n");
    // Both insert a line feed, but a custom separator never equals a preset.
    EXPECT_NE(MergeSeparator::custom("\n"), MergeSeparator::newline());
    // The composed and the decomposed é are canonically equivalent, so they compare equal despite
    // different bytes.
    EXPECT_EQ(MergeSeparator::custom("\u00E9"), MergeSeparator::custom("e\u0301"));
    EXPECT_NE(MergeSeparator::custom(";"), MergeSeparator::custom(":"));

    const std::unordered_set<MergeSeparator> set = {MergeSeparator::newline(), MergeSeparator::custom("\n"),
                                                    MergeSeparator::custom("\u00E9"),
                                                    MergeSeparator::custom("e\u0301")};
    // Four go in and the two spellings of é fall together, which works only if the hash agrees
    // with equality.
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace orvel
