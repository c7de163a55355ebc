/*
 * Stores a stack separator in JSON as its raw string and reads it back, throwing on anything else.
 */
#include "OrvelCore/StackSeparator.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvel {

void to_json(nlohmann::json& json, StackSeparator separator) {
    json = std::string(rawValue(separator));
}

void from_json(const nlohmann::json& json, StackSeparator& separator) {
    const auto* text = json.get_ptr<const std::string*>();
    // get_ptr gives null for a non-string, which then fails like an unknown string.
    const auto parsed = text != nullptr ? stackSeparatorFromRaw(*text) : std::nullopt;
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "not a stack separator", &json);
    }
    separator = *parsed;
}

} // namespace orvel
