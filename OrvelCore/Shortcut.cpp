/*
 * Converts a keyboard shortcut to and from a JSON object holding a key code, a modifier mask and a
 * display text, and supplies the default one; reading is strict and throws on a bad field.
 */
#include "OrvelCore/Shortcut.h"

#include "OrvelCore/ExactInteger.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace orvel {
namespace {

std::uint32_t requiredUInt32(const nlohmann::json& object, const char* key) {
    const auto& value = object.at(key);
    const auto number = exactInt64(value);
    // The range is tested before the cast, which would otherwise wrap: 4294967296 would become 0.
    if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a 32-bit unsigned number",
                                                 &value);
    }
    return static_cast<std::uint32_t>(*number);
}

} // namespace

Shortcut Shortcut::defaultShortcut() {
    return {keyCodeV, control | shift, "Super+Shift+V"};
}

void to_json(nlohmann::json& json, const Shortcut& shortcut) {
    json = nlohmann::json{
        {"keyCode", shortcut.keyCode}, {"modifiers", shortcut.modifiers}, {"display", shortcut.display}};
}

void from_json(const nlohmann::json& json, Shortcut& shortcut) {
    if (!json.is_object()) {
        throw nlohmann::json::type_error::create(302, "a shortcut is an object", &json);
    }
    // Fields go into a local first, so a throw partway leaves the caller's shortcut as it was.
    Shortcut read;
    read.keyCode = requiredUInt32(json, "keyCode");
    read.modifiers = requiredUInt32(json, "modifiers");
    read.display = json.at("display").get<std::string>();
    shortcut = std::move(read);
}

} // namespace orvel
