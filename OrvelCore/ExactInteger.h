#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvel {

// The whole number a value holds when it converts to a 64-bit integer without loss:
// 7 and 7.0 give 7; 7.5, NaN, infinities and anything beyond the int64 range give nullopt.
// Stored settings and JSON fields are read through these so that a fraction or an
// out-of-range number counts as unusable instead of being truncated or overflowing.
std::optional<std::int64_t> exactInt64(double value);

// The same for a JSON value: an integer within int64, or a floating-point number as above.
// Booleans, strings and everything else give nullopt.
std::optional<std::int64_t> exactInt64(const nlohmann::json& value);

} // namespace orvel
