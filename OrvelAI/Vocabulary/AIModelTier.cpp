/*
 * Converts a model tier to and from its raw string; JSON decoding goes through the same parser, so
 * an unknown string is refused there instead of falling back to fast.
 */
#include "OrvelAI/Vocabulary/AIModelTier.h"

#include "OrvelAI/Vocabulary/RawValueJSON.h"

namespace orvel {

std::string_view rawValue(AIModelTier tier) { return tier == AIModelTier::smart ? "smart" : "fast"; }

std::optional<AIModelTier> aiModelTierFromRaw(std::string_view raw) {
    if (raw == "fast") {
        return AIModelTier::fast;
    }
    if (raw == "smart") {
        return AIModelTier::smart;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, AIModelTier tier) { json = rawValue(tier); }

std::expected<AIModelTier, DecodingError> decodeAIModelTier(const nlohmann::json& json) {
    return RawValueJSON::decode(json, &aiModelTierFromRaw);
}

} // namespace orvel
