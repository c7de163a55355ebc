#include "OrvelCore/Base/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvel {
namespace {

Bytes bytesOf(std::string_view text) {
    const ByteView view = asBytes(text);
    return {view.begin(), view.end()};
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string_view plain;
        std::string_view standard;
        std::string_view urlSafe;
    };
    constexpr Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(asBytes(c.plain)), c.standard) << c.plain;
        EXPECT_EQ(Base64::decode(c.standard), bytesOf(c.plain)) << c.standard;
        EXPECT_EQ(Base64::encodeUrlSafe(asBytes(c.plain)), c.urlSafe) << c.plain;
        EXPECT_EQ(Base64::decodeUrlSafe(c.urlSafe), bytesOf(c.plain)) << c.urlSafe;
        // The padded URL-safe form is accepted too.
        EXPECT_EQ(Base64::decodeUrlSafe(c.standard), bytesOf(c.plain)) << c.standard;
    }
}

TEST(Base64, EveryByteValueRoundTripsInBothAlphabets) {
    Bytes all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<std::uint8_t>(i));
    }
    // Shifting the start exercises all three group endings.
    for (std::size_t skip = 0; skip < 3; ++skip) {
        const Bytes input(all.begin() + skip, all.end());
        const std::string standard = Base64::encode(input);
        const std::string urlSafe = Base64::encodeUrlSafe(input);
        EXPECT_EQ(standard.find_first_of("-_"), std::string::npos);
        EXPECT_EQ(urlSafe.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(Base64::decode(standard), input);
        EXPECT_EQ(Base64::decodeUrlSafe(urlSafe), input);
    }
    const Bytes highBits{0xfb, 0xff};
    EXPECT_EQ(Base64::encode(highBits), "+/8=");
    EXPECT_EQ(Base64::encodeUrlSafe(highBits), "-_8");
}

TEST(Base64, StrictDecodingRefusesMalformedText) {
    using namespace std::string_view_literals;
    constexpr std::string_view refused[] = {
        "Zm9v=",      // padding after a complete group
        "Zg=",        // padding that does not complete the group
        "Zg===",      // too much padding
        "====",       // padding only
        "Z===",       // one data character cannot hold a byte
        "Zg",         // missing padding
        "Zm9",        // missing padding
        "Z",          // length 1
        "Zg==Zg==",   // padding in the middle
        "Zm=v",       // padding in the middle of a group
        "Zh==",       // unused bits not zero
        "Zm9=",       // unused bits not zero
        "Zm9v\n",     // line break
        "Zm9v\r\n",   // CR LF
        " Zm9v",      // leading space
        "Zm 9v",      // inner space
        "Zm9v\t",     // tab
        "Zm9v-_8=",   // URL-safe characters in the standard form
        "Zm9v*A==",   // stray character
        "Zm9v\0AAA"sv, // NUL
        "Zm9v\xc3\xa9==", // non-ASCII
    };
    for (const auto text : refused) {
        EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
    }
}

TEST(Base64, UrlSafeDecodingAcceptsOptionalButCorrectPadding) {
    struct Case {
        std::string_view text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"-_8", Bytes{0xfb, 0xff}},
        {"-_8=", Bytes{0xfb, 0xff}},
        {"-_-_", Bytes{0xfb, 0xff, 0xbf}},
        {"Zg", bytesOf("f")},
        {"Zg==", bytesOf("f")},
        {"Zg=", std::nullopt},
        {"Zg===", std::nullopt},
        {"Zm9v=", std::nullopt},
        {"Zm8==", std::nullopt},
        {"Z", std::nullopt},
        {"Zm9vY", std::nullopt},
        {"Zh", std::nullopt},        // unused bits not zero
        {"+/8=", std::nullopt},      // standard alphabet
        {"Zm9v Yg", std::nullopt},
        {"Zm9v\nYg", std::nullopt},
        {"Z=g=", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::decodeUrlSafe(c.text), c.bytes) << c.text;
    }
}

} // namespace
} // namespace orvel
