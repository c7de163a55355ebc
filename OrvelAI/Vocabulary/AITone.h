#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string_view>

namespace orvel {

// The tones of the change-tone action, in the order they are offered.
enum class AITone { friendly, professional, casual, confident, concise, empathetic };

// The tone of a request that names none.
inline constexpr AITone defaultAITone = AITone::professional;

std::string_view rawValue(AITone tone);
// Exact, case-sensitive.
std::optional<AITone> aiToneFromRaw(std::string_view raw);
// The raw value with its first letter capitalised.
std::string_view title(AITone tone);

extern const std::array<AITone, 6> allAITones; // declaration order

// JSON form: the raw value as a string.
void to_json(nlohmann::json& json, AITone tone);
std::expected<AITone, DecodingError> decodeAITone(const nlohmann::json& json);

} // namespace orvel
