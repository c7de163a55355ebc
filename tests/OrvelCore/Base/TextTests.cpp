/*
 * Checks the handling of UTF-8 text by user-perceived character, UTF-16 offset, white space, case,
 * composition and code point. Helpers that answer related questions are run on the same inputs and
 * must agree, as with counting, visiting and cutting characters. Ill-formed bytes run through many
 * of the tests: they are read as U+FFFD, and a helper must give the same answer for the raw bytes
 * as for the repaired text.
 */
#include "OrvelCore/Base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvel {
namespace {

// Each text with its user-perceived characters, in order.
struct CharactersCase {
    std::string_view text;
    // Laid end to end these give back the whole text, which lets the tests build the expected
    // prefixes and suffixes from them. The views point into string literals, which live as long as
    // the program.
    std::vector<std::string_view> characters;
};

// Just CR followed by LF forms one character: in "a\r\nb\n\r" the first pair is one and the
// reversed pair is two. Flags pair up from the left, so the fifth indicator stands alone. A
// combining mark joins what comes before it, but not across a line break, where it becomes a
// character of its own.
const CharactersCase characterCases[] = {
    {"", {}},
    {"abc", {"a", "b", "c"}},
    {"a\r\nb\n\r", {"a", "\r\n", "b", "\n", "\r"}},
    {"🇩🇪🇫🇷🇮", {"🇩🇪", "🇫🇷", "🇮"}},                                  // regional indicators pair up
    {"👍🏽x", {"👍🏽", "x"}},                                            // skin-tone modifier
    {"👨‍👩‍👧 👩🏾‍💻", {"👨‍👩‍👧", " ", "👩🏾‍💻"}},                            // ZWJ sequences
    {"e\u0301\u0302x", {"e\u0301\u0302", "x"}},                          // combining marks
    {"ab\u0301c", {"a", "b\u0301", "c"}},                                // mark after ASCII
    {"\u0928\u093F\u1100\u1161\u11A8", {"\u0928\u093F", "\u1100\u1161\u11A8"}}, // spacing mark, jamo
    {"\u06001", {"\u06001"}},                                            // prepend joins what follows
    {"\r\n\u0301", {"\r\n", "\u0301"}},
};

// Takes the parts from from up to but not including to, so equal bounds give an empty text.
std::string joined(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        out += parts[i];
    }
    return out;
}

TEST(Text, CharacterBoundariesAgreeAcrossHelpers) {
    for (const auto& c : characterCases) {
        const std::size_t n = c.characters.size();
        EXPECT_EQ(Text::characterCount(c.text), n) << c.text;

        std::vector<std::string_view> visited;
        Text::forEachCharacter(c.text, [&](std::string_view ch) {
            visited.push_back(ch);
            // Returning true asks for the next character.
            return true;
        });
        EXPECT_EQ(visited, c.characters) << c.text;

        // Goes one past the count to show that asking for too much yields the whole text. For
        // "abc" and i = 4, k is 3: the prefix and suffix are both "abc" and the byte offset is 3,
        // the end of the text.
        for (std::size_t i = 0; i <= n + 1; ++i) {
            const std::size_t k = std::min(i, n);
            EXPECT_EQ(Text::prefixCharacters(c.text, i), joined(c.characters, 0, k)) << c.text << " " << i;
            EXPECT_EQ(Text::suffixCharacters(c.text, i), joined(c.characters, n - k, n)) << c.text << " " << i;
            EXPECT_EQ(Text::byteOffsetOfCharacter(c.text, i), joined(c.characters, 0, k).size()) << c.text;
        }
    }
}

TEST(Text, IterationStopsEarlyAndAllowsNestedCalls) {
    const std::string_view text = "🇩🇪e\u0301👍🏽z";
    std::vector<std::size_t> innerCounts;
    Text::forEachCharacter(text, [&](std::string_view ch) {
        innerCounts.push_back(Text::characterCount(ch)); // uses a second iterator meanwhile
        // False at the third character ends the walk, so the fourth, "z", is never visited. Each
        // view handed over is one character, hence the three counts of 1.
        return innerCounts.size() < 3;
    });
    EXPECT_EQ(innerCounts, (std::vector<std::size_t>{1, 1, 1}));
}

TEST(Text, CountsIndependentlyOnSeveralThreads) {
    const std::string text = "👨‍👩‍👧🇩🇪e\u0301\r\nabc";
    // Sized before the threads start, so the elements never move. Each thread writes its own slot,
    // and the slots are read after the joins, so no lock is needed.
    std::vector<std::size_t> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop changes it while the thread runs.
        threads.emplace_back([&, t] {
            std::size_t total = 0;
            for (int i = 0; i < 500; ++i) {
                total += Text::characterCount(text);
            }
            results[t] = total;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The text has 7 characters: the family, the flag, the accented e, the line break as one, then
    // a, b and c. Each thread therefore totals 3500.
    EXPECT_EQ(results, std::vector<std::size_t>(4, 500 * 7));
}

TEST(Text, Utf16LengthsAndOffsetsAroundAstralCharacters) {
    const std::string_view text = "a😀é\U0010FFFFb"; // bytes: 1, 4, 2, 4, 1
    EXPECT_EQ(Text::utf16Length(text), 7u);
    EXPECT_EQ(Text::utf16Length(""), 0u);

    struct Offset {
        std::size_t utf16;
        std::optional<std::size_t> byte;
    };
    // The UTF-16 lengths are 1, 2, 1, 2 and 1. Offsets 2 and 5 fall between the halves of a
    // surrogate pair and have no byte position; 7 is the end of the text and maps to byte 12,
    // while 8 lies beyond it.
    const Offset offsets[] = {{0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 7},
                              {5, std::nullopt}, {6, 11}, {7, 12}, {8, std::nullopt}};
    for (const auto& o : offsets) {
        EXPECT_EQ(Text::byteOffset(text, o.utf16), o.byte) << o.utf16;
        // The way back is checked just where there is a byte position to start from.
        if (o.byte) {
            EXPECT_EQ(Text::utf16Offset(text, *o.byte), o.utf16) << *o.byte;
        }
    }

    const std::u16string utf16 = Text::toUtf16(text);
    EXPECT_EQ(utf16, u"a😀é\U0010FFFFb");
    EXPECT_EQ(Text::fromUtf16(utf16), text);
    // Unpaired surrogates cannot be UTF-8.
    EXPECT_EQ(Text::fromUtf16(u"x\xD83Dy\xDE00"), "x\uFFFDy\uFFFD");
}

// The three results expected for one text. The plain trim takes spaces and line breaks, the second
// takes control characters too, and the last takes spaces and tabs but stops at a line break. So "
// \t\n abc \r\n" gives "abc", "abc" and "\n abc \r\n".
struct TrimCase {
    std::string_view text;
    std::string_view trimmed;
    std::string_view includingControls;
    std::string_view spacesAndTabs;
};

TEST(Text, TrimmingSets) {
    const TrimCase cases[] = {
        {"", "", "", ""},
        {" \t\n\r\n", "", "", "\n\r\n"},
        {" \t\n abc \r\n", "abc", "abc", "\n abc \r\n"},
        {"\v\f\u0085abc\u2028\u2029", "abc", "abc", "\v\f\u0085abc\u2028\u2029"},
        {"\u3000\u00A0a b\u202F\u205F", "a b", "a b", "a b"},
        {"\x01 abc \x7F", "\x01 abc \x7F", "abc", "\x01 abc \x7F"},
        {"\u0080\u009F\x1F\u0085 x", "\u0080\u009F\x1F\u0085 x", "x", "\u0080\u009F\x1F\u0085 x"},
        // Not white space: zero-width space, byte-order mark, word joiner.
        {"\u200Bx\uFEFF", "\u200Bx\uFEFF", "\u200Bx\uFEFF", "\u200Bx\uFEFF"},
        {"\u2060 x \u2060", "\u2060 x \u2060", "\u2060 x \u2060", "\u2060 x \u2060"},
        // Code points are trimmed, so a combining mark after a leading space stays.
        {" \u0301a", "\u0301a", "\u0301a", "\u0301a"},
        // Ill-formed bytes are never white space.
        {" \xC3 ", "\xC3", "\xC3", "\xC3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::trimmed(c.text), c.trimmed) << c.text;
        EXPECT_EQ(Text::trimmedIncludingControls(c.text), c.includingControls) << c.text;
        EXPECT_EQ(Text::trimmedSpacesAndTabs(c.text), c.spacesAndTabs) << c.text;
    }
}

TEST(Text, LineBreakCodePoints) {
    // A line break counts as white space but not as a space or tab, so trimming spaces and tabs
    // cannot join lines.
    for (char32_t c : {0x0AU, 0x0BU, 0x0CU, 0x0DU, 0x85U, 0x2028U, 0x2029U}) {
        EXPECT_TRUE(Text::isNewline(c)) << unsigned(c);
        EXPECT_TRUE(Text::isWhitespaceOrNewline(c)) << unsigned(c);
        EXPECT_FALSE(Text::isSpaceOrTab(c)) << unsigned(c);
    }
    // Tab and the Unicode spaces, the no-break space U+00A0 among them, fall on the other side.
    for (char32_t c : {0x09U, 0x20U, 0xA0U, 0x1680U, 0x3000U}) {
        EXPECT_FALSE(Text::isNewline(c)) << unsigned(c);
        EXPECT_TRUE(Text::isSpaceOrTab(c)) << unsigned(c);
    }
    // U+2027 sits just below the line separator U+2028 and guards the edge of that range. NUL and
    // U+001F are controls, which the white-space test leaves out.
    for (char32_t c : {0x00U, 0x1FU, 0x200BU, 0x2027U, 0xFEFFU}) {
        EXPECT_FALSE(Text::isWhitespaceOrNewline(c)) << unsigned(c);
    }
}

TEST(Text, FullCaseMappingWithRootLocale) {
    struct Case {
        std::string_view text, upper, lower;
    };
    // One character can become several, so neither the length nor the character count of a result
    // can be taken from its input: the single ligature in the third row becomes the two letters
    // "FI". The mapping need not reverse either, as "STRASSE" no longer shows which letters were
    // one.
    const Case cases[] = {
        {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
        {"straße", "STRASSE", "straße"},
        {"ﬁx", "FIX", "ﬁx"},
        {"ΟΔΟΣ", "ΟΔΟΣ", "οδος"},       // final sigma
        {"İi", "İI", "i\u0307i"},        // no Turkish rules
        {"Ǆǅǆ", "ǄǄǄ", "ǆǆǆ"},
        {"ŉ", "\u02BCN", "ŉ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::uppercased(c.text), c.upper) << c.text;
        EXPECT_EQ(Text::lowercased(c.text), c.lower) << c.text;
    }
}

TEST(Text, CanonicalComposition) {
    struct Case {
        std::string_view text, composed;
    };
    // The jamo row can be worked out: the first consonant and the vowel are each number 0 of their
    // kind and the final consonant is number 1, which gives U+AC00 + 1 = U+AC01. In the last row
    // the mark below sorts before the mark above, whichever was typed first.
    const Case cases[] = {
        {"plain", "plain"},
        {"Cafe\u0301", "Caf\u00E9"},
        {"\u212B", "\u00C5"},                 // Angstrom sign is a singleton decomposition
        {"\u1100\u1161\u11A8", "\uAC01"},     // conjoining jamo
        {"\u1E9B\u0323", "\u1E9B\u0323"},     // already composed as far as NFC goes
        {"q\u0307\u0323", "q\u0323\u0307"},   // canonical reordering
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::nfc(c.text), c.composed) << c.text;
    }
}

TEST(Text, IllFormedUtf8) {
    struct Case {
        std::string_view bytes;
        bool valid;
        std::string_view repaired;
    };
    // A lead byte with the valid bytes after it becomes one U+FFFD, and a byte that cannot
    // continue starts a new one. After E0 the byte 80 is not allowed, so E0 80 AF gives three; F0
    // 9F 98 is a good start cut short and gives one. In the last row the mark after the bad byte
    // is kept and attaches to the U+FFFD.
    const Case cases[] = {
        {"abc\u00E9\U0001F600\uFFFD", true, "abc\u00E9\U0001F600\uFFFD"},
        {"\xC3", false, "\uFFFD"},
        {"\xC0\xAF", false, "\uFFFD\uFFFD"},                 // overlong
        {"\xE0\x80\xAF", false, "\uFFFD\uFFFD\uFFFD"},       // overlong
        {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},       // surrogate
        {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF0\x9F\x98" "a", false, "\uFFFD" "a"},           // truncated: one maximal subpart
        {"\xE2\x82x\xFF", false, "\uFFFDx\uFFFD"},
        {"e\x80\xCC\x81", false, "e\uFFFD\u0301"},
    };
    for (const auto& c : cases) {
        // The message shows the repaired text, as the raw bytes are not valid UTF-8 to print.
        EXPECT_EQ(Text::isValidUtf8(c.bytes), c.valid) << c.repaired;
        EXPECT_EQ(Text::repairUtf8(c.bytes), c.repaired);
        // Every helper reads ill-formed bytes as the repaired text would read.
        EXPECT_EQ(Text::characterCount(c.bytes), Text::characterCount(c.repaired)) << c.repaired;
        EXPECT_EQ(Text::utf16Length(c.bytes), Text::utf16Length(c.repaired)) << c.repaired;
        EXPECT_EQ(Text::fromUtf16(Text::toUtf16(c.bytes)), c.repaired);
        // Case mapping and composition must give valid text even for bytes that were not.
        EXPECT_TRUE(Text::isValidUtf8(Text::lowercased(c.bytes))) << c.repaired;
        EXPECT_TRUE(Text::isValidUtf8(Text::nfc(c.bytes))) << c.repaired;
    }
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // last escape. The length is 3, so a caller steps over the broken start and continues at the
    // "a".
    const auto decoded = Text::decodeCodePoint("\xF0\x9F\x98" "a", 0);
    EXPECT_EQ(decoded.codePoint, U'\uFFFD');
    EXPECT_EQ(decoded.length, 3u);
    // A length of 0 marks the end of the text, which sets it apart from an ill-formed byte, whose
    // length is at least 1.
    EXPECT_EQ(Text::decodeCodePoint("a", 1).length, 0u);
}

TEST(Text, EncodesCodePoints) {
    // The first and last code points of each encoded length, from one byte up to 0x7F to four
    // bytes up to 0x10FFFF. Comparing the decoded length with the whole size shows that nothing
    // extra was written.
    for (char32_t c : {0x0U, 0x7FU, 0x80U, 0x7FFU, 0x800U, 0xFFFFU, 0x10000U, 0x10FFFFU}) {
        std::string encoded;
        Text::appendCodePoint(encoded, c);
        const auto decoded = Text::decodeCodePoint(encoded, 0);
        EXPECT_EQ(decoded.codePoint, c);
        EXPECT_EQ(decoded.length, encoded.size());
    }
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so U+FFFD is appended in their
    // place and the output stays valid.
    for (char32_t c : {0xD800U, 0xDFFFU, 0x110000U}) {
        std::string encoded;
        Text::appendCodePoint(encoded, c);
        EXPECT_EQ(encoded, "\uFFFD") << unsigned(c);
    }
}

} // namespace
} // namespace orvel
