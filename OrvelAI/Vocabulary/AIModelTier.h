#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string_view>

namespace orvel {

// Which configured model serves a request. The smart tier also triples the hosted
// service's credit estimate. Every request the application builds itself is fast.
enum class AIModelTier { fast, smart };

std::string_view rawValue(AIModelTier tier);
// Exact, case-sensitive.
std::optional<AIModelTier> aiModelTierFromRaw(std::string_view raw);

// JSON form: the raw value as a string.
void to_json(nlohmann::json& json, AIModelTier tier);
std::expected<AIModelTier, DecodingError> decodeAIModelTier(const nlohmann::json& json);

} // namespace orvel
