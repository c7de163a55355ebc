/*
 * Settles the target language of a translation and hashes a request for use as a key in unordered
 * containers.
 */
#include "OrvelAI/Vocabulary/AIRequest.h"

#include "OrvelAI/Prompts/TranslationTarget.h"

#include <functional>

namespace orvel {

std::string AIRequest::resolvedTargetLanguage(std::span<const std::string> preferredLanguages) const {
    if (targetLanguage && !targetLanguage->empty()) {
        return *targetLanguage;
    }
    return TranslationTarget::automatic(input, preferredLanguages);
}

} // namespace orvel

// Folds in the same five fields that the defaulted equality compares, so equal requests hash
// alike.
std::size_t std::hash<orvel::AIRequest>::operator()(const orvel::AIRequest& request) const noexcept {
    std::size_t seed = std::hash<std::string>()(request.input);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(static_cast<std::size_t>(request.action));
    // Absent mixes in 0, so the + 1 keeps friendly, whose value is 0, apart from no tone.
    mix(request.tone ? static_cast<std::size_t>(*request.tone) + 1 : 0);
    mix(request.targetLanguage ? std::hash<std::string>()(*request.targetLanguage) + 1 : 0);
    mix(static_cast<std::size_t>(request.model));
    return seed;
}
