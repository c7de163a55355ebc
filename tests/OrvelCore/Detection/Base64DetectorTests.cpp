/*
 * Tests when Base64Detector::decodedText takes a piece of text for Base64 and returns what it
 * hides. The input must have a valid Base64 shape, reach a minimum length, stay within a byte
 * limit and decode to readable UTF-8 text; otherwise the result is nullopt. The helpers build
 * variants of one sentence, which must all decode to the same text.
 */
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Detection/Base64Detector.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

using std::nullopt;

constexpr std::string_view sentence =
    "Clipboard history keeps every copy close at hand, even the ones you forgot you made two hours ago.";

std::string standard(std::string_view text) {
    return Base64::encode(asBytes(text));
}

std::string withoutPadding(std::string text) {
    while (text.ends_with('=')) {
        text.pop_back();
    }
    return text;
}

// Puts CRLF between the lines but none after the last, as in wrapped mail bodies.
std::string inLines(std::string_view text, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += width) {
        out += text.substr(i, width);
        if (i + width < text.size()) {
            out += "\r\n";
        }
    }
    return out;
}

TEST(Base64Detector, DecodesReadableText) {
    const std::string padded = standard(sentence);
    // The sentence's length must not be a multiple of 3. Otherwise there would be no padding, and
    // the unpadded case below would repeat the first.
    ASSERT_TRUE(padded.ends_with("="));
    const std::string cases[] = {
        padded,
        withoutPadding(padded),
        Base64::encodeUrlSafe(asBytes(sentence)),
        inLines(padded, 76),
        "  \n" + padded + "\n",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(Base64Detector::decodedText(text), sentence) << text;
    }
    EXPECT_EQ(Base64Detector::decodedText(standard("tab\there\r\nnext line")), "tab\there\r\nnext line");
}

TEST(Base64Detector, RefusesMalformedShapes) {
    // The number is the minimum length; the low ones make sure a text fails for its shape and not
    // for being short. "SGVsbG9" differs from the valid "SGVsbG8" only in its last character: "8"
    // is 60 (111100) and "9" is 61 (111101), whose two lowest bits belong to no byte and must be
    // zero.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"SGVsbG8+d29y_bGQ", 8},  // both alphabets
        {"SGVsbG8g d29ybGQ=", 8}, // a space inside
        {"SGVsbG8gd29ybGQ===", 8},
        {"SGVsbG8=d29ybGQ=", 8},
        {"SGVsbG8gd29ybG=", 8},   // padding on a length that is no multiple of 4
        {"SGVsbG8gd29ybGQh1", 8}, // 1 over a multiple of 4
        {"SGVsbG8", 8},           // seven characters
        {"SGVsbG9", 1},           // unused bits not zero
        {"====", 1},
        {"", 1},
        {"SGVsbG8h!", 1},
    };
    for (const auto& [text, minimum] : cases) {
        EXPECT_EQ(Base64Detector::decodedText(text, minimum), nullopt) << text;
    }
    EXPECT_EQ(Base64Detector::decodedText("SGVsbG8", 1), "Hello");
    EXPECT_EQ(Base64Detector::decodedText("SGVsbG8", 0), "Hello");
}

TEST(Base64Detector, RefusesWhatIsNotReadableText) {
    const Bytes binary = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0x00};
    const std::string cases[] = {
        Base64::encode(binary),
        standard(std::string("nul\0inside", 10)),
        standard("escape \x1b[31m red"),
        standard("private \xEE\x80\x80 use"),
        "Remember",    // an ordinary word: its bytes are not UTF-8
        "IUAjJCVe",    // letters only, decodes to "!@#$%^": not prose
    };
    for (const auto& text : cases) {
        EXPECT_EQ(Base64Detector::decodedText(text), nullopt) << text;
    }
    EXPECT_EQ(Base64Detector::decodedText("aGkgdGhlcmU"), "hi there");  // letters only, plain ASCII
    EXPECT_EQ(Base64Detector::decodedText(standard("naïve café")), "naïve café");
}

TEST(Base64Detector, RespectsTheByteLimit) {
    std::string atLimit;
    atLimit.reserve(Base64Detector::byteLimit);
    // Adds four bytes at a time, so it ends exactly on the limit only while byteLimit is a
    // multiple of 4.
    while (atLimit.size() < Base64Detector::byteLimit) {
        atLimit += "QUJD";  // "ABC"
    }
    const auto decoded = Base64Detector::decodedText(atLimit);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), Base64Detector::byteLimit / 4 * 3);
    // The limit counts the text as given, so one line break, which adds nothing to the decoded
    // text, is enough to pass it.
    std::string beyond = atLimit;
    beyond.insert(4, "\n");
    EXPECT_EQ(Base64Detector::decodedText(beyond), nullopt);
}

} // namespace
} // namespace orvel
