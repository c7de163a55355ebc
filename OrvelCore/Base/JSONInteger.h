#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvel {

// The integer a JSON value holds: a number without a fractional part that fits a signed
// 64-bit integer, written with or without a fraction ("5" and "5.0"). A fractional number,
// a string, a boolean, null or anything else gives nothing.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& value);

} // namespace orvel
