#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace orvel {

// What a text clip holds, as the classifier decides it.
enum class TextSubkind : std::uint8_t { json, jwt, uuid, phone, filePath, number };

std::string_view rawValue(TextSubkind subkind);
// Exact, case-sensitive: only "filePath" with its capital P is filePath.
std::optional<TextSubkind> textSubkindFromRaw(std::string_view raw);

// JSON form: the raw value as a string.
void to_json(nlohmann::json& json, TextSubkind subkind);
std::expected<TextSubkind, DecodingError> decodeTextSubkind(const nlohmann::json& json);
void from_json(const nlohmann::json& json, TextSubkind& subkind); // throws DecodingFailure

} // namespace orvel
