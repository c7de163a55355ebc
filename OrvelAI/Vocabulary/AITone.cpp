/*
 * Maps tones to raw strings and titles through a table indexed by the enumeration's value, and
 * back by searching allAITones for a matching raw string. JSON goes through the same two
 * directions. The table rows, the enumerators and allAITones have to change together.
 */
#include "OrvelAI/Vocabulary/AITone.h"

#include "OrvelAI/Vocabulary/RawValueJSON.h"

namespace orvel {
namespace {

struct ToneInfo {
    std::string_view raw;
    std::string_view title;
};

// Indexed by the enumeration's value.
constexpr ToneInfo tones[] = {
    {"friendly", "Friendly"},   {"professional", "Professional"}, {"casual", "Casual"},
    {"confident", "Confident"}, {"concise", "Concise"},           {"empathetic", "Empathetic"},
};

} // namespace

const std::array<AITone, 6> allAITones = {
    AITone::friendly, AITone::professional, AITone::casual, AITone::confident, AITone::concise, AITone::empathetic,
};

// The tone must be one of the six enumerators, because the index is used without a range check.
std::string_view rawValue(AITone tone) { return tones[static_cast<std::size_t>(tone)].raw; }
std::string_view title(AITone tone) { return tones[static_cast<std::size_t>(tone)].title; }

std::optional<AITone> aiToneFromRaw(std::string_view raw) {
    for (AITone tone : allAITones) {
        if (rawValue(tone) == raw) {
            return tone;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, AITone tone) { json = rawValue(tone); }

std::expected<AITone, DecodingError> decodeAITone(const nlohmann::json& json) {
    return RawValueJSON::decode(json, &aiToneFromRaw);
}

} // namespace orvel
