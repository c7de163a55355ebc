#include "OrvelCore/Settings/Shortcut.h"

#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

#include <limits>

namespace orvel {
namespace {

JsonDecoding::Result<std::uint32_t> readUInt32(const nlohmann::json& value) {
    const auto number = JsonDecoding::readInteger(value);
    if (!number)
        return std::unexpected(number.error());
    if (*number < 0 || *number > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(DecodingError::dataCorrupted);
    return static_cast<std::uint32_t>(*number);
}

} // namespace

Shortcut Shortcut::defaultShortcut() {
    return {keyCodeV, super | shift, "Super+Shift+V"};
}

void to_json(nlohmann::json& json, const Shortcut& shortcut) {
    json = nlohmann::json{
        {"keyCode", shortcut.keyCode}, {"modifiers", shortcut.modifiers}, {"display", shortcut.display}};
}

std::expected<Shortcut, DecodingError> decodeShortcut(const nlohmann::json& json) {
    using namespace JsonDecoding;
    if (auto object = requireObject(json); !object)
        return std::unexpected(object.error());
    auto keyCode = requiredField(json, "keyCode", readUInt32);
    if (!keyCode)
        return std::unexpected(keyCode.error());
    auto modifiers = requiredField(json, "modifiers", readUInt32);
    if (!modifiers)
        return std::unexpected(modifiers.error());
    auto display = requiredField(json, "display", readString);
    if (!display)
        return std::unexpected(display.error());
    return Shortcut{*keyCode, *modifiers, std::move(*display)};
}

void from_json(const nlohmann::json& json, Shortcut& shortcut) {
    JsonDecoding::assignOrThrow(decodeShortcut(json), shortcut);
}

} // namespace orvel

std::size_t std::hash<orvel::Shortcut>::operator()(const orvel::Shortcut& shortcut) const {
    return orvel::ModelValues::hashAll(shortcut.keyCode, shortcut.modifiers, shortcut.display);
}
