/*
 * Tries the JSON kinds in turn and turns a string or whole number into text, refusing the rest,
 * floating-point numbers included.
 */
#include "OrvelAI/Providers/FlexibleString.h"

#include "OrvelCore/Base/NumberFormat.h"

#include <nlohmann/json.hpp>

namespace orvel {

std::expected<FlexibleString, JSONDecodingFailure> FlexibleString::decode(const nlohmann::json& json) {
    if (json.is_string()) {
        return FlexibleString{json.get<std::string>()};
    }
    // The unsigned test comes first because is_number_integer() is also true for unsigned values,
    // and one above the int64 maximum would not survive being read as int64.
    if (json.is_number_unsigned()) {
        return FlexibleString{std::to_string(json.get<std::uint64_t>())};
    }
    if (json.is_number_integer()) {
        return FlexibleString{NumberFormat::integer(json.get<std::int64_t>())};
    }
    return std::unexpected(JSONDecodingFailure{"expected an integer"});
}

} // namespace orvel
