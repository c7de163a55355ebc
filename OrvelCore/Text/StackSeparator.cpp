/*
 * Writes a stack separator to JSON as its raw string and decodes it back, either as a returned
 * error or, through from_json, by way of assignOrThrow.
 */
#include "OrvelCore/Text/StackSeparator.h"

#include "OrvelCore/Model/JsonDecoding.h"

namespace orvel {

void to_json(nlohmann::json& json, StackSeparator separator) {
    json = std::string(rawValue(separator));
}

std::expected<StackSeparator, DecodingError> decodeStackSeparator(const nlohmann::json& json) {
    auto raw = JsonDecoding::readString(json);
    if (!raw)
        return std::unexpected(raw.error());
    if (auto separator = stackSeparatorFromRaw(*raw))
        return *separator;
    // A readable string that names no separator is corrupted data; a failed read keeps its own
    // error.
    return std::unexpected(DecodingError::dataCorrupted);
}

void from_json(const nlohmann::json& json, StackSeparator& separator) {
    JsonDecoding::assignOrThrow(decodeStackSeparator(json), separator);
}

} // namespace orvel
