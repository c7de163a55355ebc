/*
 * Builds tokens from readable JSON and checks what JWTDecoder::decode makes of them at one fixed
 * moment. A good token must come back with its header and payload reformatted, its dates read out
 * and an expiry flag; a malformed or overlong one must give an empty result. Two helpers do the
 * encoding, so a test states the JSON it cares about and little else. The tests share no changing
 * state and can run in any order.
 */
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Detection/JWTDecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

std::string piece(std::string_view json) {
    return Base64::encodeUrlSafe(asBytes(json));
}

// The signature is appended as given, not encoded, so a caller can pass an empty one and get a
// token that ends in its second dot.
std::string token(std::string_view payload, std::string_view signature = "c2ln") {
    return piece(R"({"alg":"HS256","typ":"JWT"})") + "." + piece(payload) + "." + std::string(signature);
}

// A fixed clock keeps the expiry results the same whatever day the tests run.
const Date now = Date::fromUnixSeconds(1'700'000'000);

TEST(JWTDecoder, DecodesHeaderAndPayloadInTheirOrder) {
    const auto decoded = JWTDecoder::decode(token(R"({"sub":"42","name":"Ann","iat":1600000000})"), now);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->header, "{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}");
    EXPECT_EQ(decoded->payload, "{\n  \"sub\": \"42\",\n  \"name\": \"Ann\",\n  \"iat\": 1600000000\n}");
    EXPECT_EQ(decoded->issuedAt, Date::fromUnixSeconds(1'600'000'000));
    EXPECT_FALSE(decoded->expiresAt);
    EXPECT_FALSE(decoded->isExpired);
}

TEST(JWTDecoder, BearerPrefixAndSurroundingSpace) {
    // The bare token is decoded once and its whole result is the yardstick, so a prefix or padding
    // that leaked into any compared field would show up.
    const std::string bare = token(R"({"sub":"1"})");
    const auto expected = JWTDecoder::decode(bare, now);
    ASSERT_TRUE(expected);
    for (const std::string& text : {"Bearer " + bare, "bearer    " + bare, "  BEARER \t" + bare + " \n",
                                    "\n" + bare + "\r\n"}) {
        EXPECT_EQ(JWTDecoder::decode(text, now), expected) << text;
    }
    // Spaces and a tab may stand between the scheme word and the token, but a line break there is
    // refused.
    EXPECT_FALSE(JWTDecoder::decode("Bearer\n" + bare, now));
}

TEST(JWTDecoder, RefusesMalformedTokens) {
    // Both pieces are valid by themselves, so a refusal below comes from how a row joins or
    // damages them.
    const std::string header = piece(R"({"alg":"none"})");
    const std::string payload = piece(R"({"sub":"1"})");
    const std::string cases[] = {
        header + "." + payload,
        header + "." + payload + ".a.b",
        "." + payload + ".sig",
        header + "..sig",
        header + "." + payload + "==.sig",
        header + "." + payload + ".si+g",
        header + "." + payload + ".si/g",
        header + ". " + payload + ".sig",
        header + "." + payload.substr(0, 5) + ".sig",  // length 1 over a multiple of 4
        piece("[1,2]") + "." + payload + ".sig",
        piece("not json") + "." + payload + ".sig",
        header + "." + piece("[]") + ".sig",
        header + "." + piece(R"({"a":1,})") + ".sig",
        "",
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(JWTDecoder::decode(text, now)) << text;
    }
    // The counterpart to the refusals: the same header and payload pass once the second dot is
    // there, which shows that the pieces themselves were not the cause.
    EXPECT_TRUE(JWTDecoder::decode(header + "." + payload + ".", now)) << "an empty signature is allowed";
}

TEST(JWTDecoder, ExpiryAtTheBoundary) {
    struct Case {
        std::string payload;
        std::optional<double> expiresAt;  // Unix seconds
        bool expired;
    };
    // A token counts as expired from the very second it names: with now at 1700000000, an exp of
    // 1700000000 is expired and 1700000001 is not. Fractions take part, so 1700000000.25 is still
    // valid. An exp that is not a number, or sits in a nested object, is treated as absent rather
    // than refused, and of two exp keys the last one counts.
    const Case cases[] = {
        {R"({"sub":"1"})", std::nullopt, false},
        {R"({"exp":1700000000})", 1'700'000'000, true},
        {R"({"exp":1700000001})", 1'700'000'001, false},
        {R"({"exp":1699999999.5})", 1'699'999'999.5, true},
        {R"({"exp":1700000000.25})", 1'700'000'000.25, false},
        {R"({"exp":-1})", -1, true},
        {R"({"exp":"1700000000"})", std::nullopt, false},
        {R"({"exp":true})", std::nullopt, false},
        {R"({"exp":null})", std::nullopt, false},
        {R"({"exp":[1]})", std::nullopt, false},
        {R"({"inner":{"exp":1}})", std::nullopt, false},
        {R"({"exp":1,"exp":1800000000})", 1'800'000'000, false},
    };
    for (const auto& c : cases) {
        const auto decoded = JWTDecoder::decode(token(c.payload), now);
        ASSERT_TRUE(decoded) << c.payload;
        const auto expected = c.expiresAt ? std::optional(Date::fromUnixSeconds(*c.expiresAt)) : std::nullopt;
        EXPECT_EQ(decoded->expiresAt, expected) << c.payload;
        EXPECT_EQ(decoded->isExpired, c.expired) << c.payload;
    }
}

TEST(JWTDecoder, TextTheReformatterRefusesIsShownAsDecoded) {
    // A byte order mark in front of the JSON makes the reformatter give up, yet the token still
    // decodes; the payload is then returned byte for byte, mark included.
    const std::string bomPayload = "\xEF\xBB\xBF{\"a\":1}";
    const auto decoded = JWTDecoder::decode(token(bomPayload), now);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->payload, bomPayload);
}

TEST(JWTDecoder, ANulByteInAPieceIsNotJSON) {
    using namespace std::string_literals;
    // Behind the NUL, 7,000 openers: the pretty form of a payload read only up to the NUL
    // was once tens of megabytes.
    const std::string tail = "\0"s + std::string(7'000, '{') + "]";
    EXPECT_FALSE(JWTDecoder::decode(token("{\"sub\":\"1\"}"s + tail), now));
    // The s suffix is needed here: it takes the literal's full length, where a plain const char*
    // would end at the NUL and test a different payload.
    EXPECT_FALSE(JWTDecoder::decode(token("{\"sub\":\"1\0\"}"s), now));
    EXPECT_FALSE(JWTDecoder::decode(piece("{\"alg\":\"none\"}\0"s) + "." + piece(R"({"sub":"1"})") + ".sig", now));

    // Escaped, a NUL is a character of a string like any other.
    const auto escaped = JWTDecoder::decode(token(R"({"sub":"a\u0000b"})"), now);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->payload, "{\n  \"sub\": \"a\\u0000b\"\n}");
}

TEST(JWTDecoder, RespectsTheTokenLengthLimit) {
    // With an empty signature the head ends in a dot, so filling up with signature characters
    // reaches the limit exactly without touching header or payload.
    const std::string head = token(R"({"sub":"1"})", "");
    const std::string atLimit = head + std::string(JWTDecoder::tokenByteLimit - head.size(), 's');
    EXPECT_TRUE(JWTDecoder::decode(atLimit, now));
    // The limit applies to the token alone: the seven bytes of the prefix come on top of a token
    // already at the limit, and it still passes.
    EXPECT_TRUE(JWTDecoder::decode("Bearer " + atLimit, now));
    EXPECT_FALSE(JWTDecoder::decode(atLimit + "s", now));
}

} // namespace
} // namespace orvel
