#pragma once

#include "OrvelAI/Vocabulary/AIAction.h"
#include "OrvelAI/Vocabulary/AIModelTier.h"
#include "OrvelAI/Vocabulary/AITone.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace orvel {

// One action on one clip's text, as a provider receives it.
struct AIRequest {
    AIAction action = AIAction::improveWriting;
    std::string input;                         // the clip's text exactly as given, never trimmed here
    std::optional<AITone> tone;                // change tone only; absent means the default tone
    std::optional<std::string> targetLanguage; // translate only; absent or empty means automatic
    AIModelTier model = AIModelTier::fast;

    AITone resolvedTone() const { return tone.value_or(defaultAITone); }
    // The target language as given (not trimmed, not checked), else the automatic choice
    // for the input and the user's preferred languages, most preferred first.
    std::string resolvedTargetLanguage(std::span<const std::string> preferredLanguages) const;

    friend bool operator==(const AIRequest&, const AIRequest&) = default;
};

} // namespace orvel

template <>
struct std::hash<orvel::AIRequest> {
    std::size_t operator()(const orvel::AIRequest& request) const noexcept;
};
