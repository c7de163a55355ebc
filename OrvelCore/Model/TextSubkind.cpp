/*
 * Maps each text subkind to its string and back, and uses that string as the JSON form. One table
 * serves both directions; decoding reports failure as a value, which from_json passes through
 * assignOrThrow.
 */
#include "OrvelCore/Model/TextSubkind.h"

#include "OrvelCore/Model/JsonDecoding.h"

#include <array>

namespace orvel {
namespace {

// Indexed by the enumeration's value.
constexpr std::array<std::string_view, 6> rawValues = {"json", "jwt", "uuid", "phone", "filePath", "number"};

} // namespace

std::string_view rawValue(TextSubkind subkind) { return rawValues[static_cast<std::size_t>(subkind)]; }

// The index of the matching entry is the enumeration value: "uuid" at index 2 gives
// TextSubkind::uuid.
std::optional<TextSubkind> textSubkindFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == raw)
            return static_cast<TextSubkind>(i);
    return std::nullopt;
}

void to_json(nlohmann::json& json, TextSubkind subkind) { json = rawValue(subkind); }

std::expected<TextSubkind, DecodingError> decodeTextSubkind(const nlohmann::json& json) {
    auto raw = JsonDecoding::readString(json);
    if (!raw)
        return std::unexpected(raw.error());
    // A string outside the table is corrupt data.
    if (auto subkind = textSubkindFromRaw(*raw))
        return *subkind;
    return std::unexpected(DecodingError::dataCorrupted);
}

void from_json(const nlohmann::json& json, TextSubkind& subkind) {
    JsonDecoding::assignOrThrow(decodeTextSubkind(json), subkind);
}

} // namespace orvel
