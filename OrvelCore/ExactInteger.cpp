/*
 * Narrows a double or a JSON number to int64 only when the value survives unchanged. The JSON
 * overload picks a path by the type the parser stored and passes floating-point numbers to the
 * double overload, so both share one range rule.
 */
#include "OrvelCore/ExactInteger.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvel {

std::optional<std::int64_t> exactInt64(double value) {
    // 2^63 is exactly representable as a double; every double below it and at or above -2^63
    // converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is allowed and the upper one refused: -2^63 is the smallest int64, while
    // 2^63 is one past the largest. The cast below is defined only after these tests.
    if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> exactInt64(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>();
    // nlohmann parses non-negative integers as unsigned, so a plain 7 lands here;
    // 9223372036854775808 fits uint64 but is refused.
    case nlohmann::json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    case nlohmann::json::value_t::number_float:
        return exactInt64(value.get<double>());
    default:
        return std::nullopt;
    }
}

} // namespace orvel
