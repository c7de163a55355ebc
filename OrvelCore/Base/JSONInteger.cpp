/*
 * Narrows a parsed JSON number to a signed 64-bit integer, taking each of the library's number
 * storages in turn and refusing a value the result could not hold exactly.
 */
#include "OrvelCore/Base/JSONInteger.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvel {

std::optional<std::int64_t> jsonInteger(const nlohmann::json& value) {
    // Unsigned storage also counts as integer here, so the second test leaves it to the range
    // check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is exactly representable; every double below it and at least -2^63 fits.
        constexpr double limit = 9'223'372'036'854'775'808.0;
        // These checks must precede the cast, which is undefined for NaN or out-of-range doubles.
        if (!std::isfinite(number) || std::trunc(number) != number || number >= limit || number < -limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace orvel
