#pragma once

// Reading an enumeration's JSON form, its raw value as a string. Include only from .cpp files.

#include "OrvelCore/Model/JsonDecoding.h"

#include <expected>
#include <optional>
#include <string_view>

namespace orvel::RawValueJSON {

// A string that is one of the raw values (exact, case-sensitive); typeMismatch for any other
// JSON type, dataCorrupted for any other string.
template <class Enum>
std::expected<Enum, DecodingError> decode(const nlohmann::json& json, std::optional<Enum> (*fromRaw)(std::string_view)) {
    auto raw = JsonDecoding::readString(json);
    if (!raw) {
        return std::unexpected(raw.error());
    }
    if (auto value = fromRaw(*raw)) {
        return *value;
    }
    return std::unexpected(DecodingError::dataCorrupted);
}

} // namespace orvel::RawValueJSON
