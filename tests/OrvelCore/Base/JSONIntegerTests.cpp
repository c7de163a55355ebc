/*
 * Checks which JSON values jsonInteger accepts as a 64-bit integer: it goes by value, not
 * spelling, so 5.0 and 5e2 count, while strings, booleans and fractions give nullopt.
 */
#include "OrvelCore/Base/JSONInteger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvel {
namespace {

TEST(JSONIntegerTests, OnlyWholeNumbersThatFitSixtyFourBitsCount) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"5", 5},
        {"5.0", 5},
        {"-1", -1},
        {"0", 0},
        {"-0.0", 0},
        {"5e2", 500},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"9.3e18", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"1e400", std::nullopt},
        {"5.5", std::nullopt},
        {"0.1", std::nullopt},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[5]", std::nullopt},
        {"{\"v\":5}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsing without exceptions turns 1e400, too large for a double, into a discarded value,
        // which jsonInteger must also refuse.
        const auto value = nlohmann::json::parse(c.text, nullptr, false);
        EXPECT_EQ(jsonInteger(value), c.expected);
    }
}

} // namespace
} // namespace orvel
