/*
 * Checks key and model in one place: availability runs require and keeps just the outcome, so both
 * apply the same rules.
 */
#include "OrvelAI/Providers/KeyAndModel.h"

#include "OrvelAI/Providers/StreamFrame.h"

namespace orvel::KeyAndModel {

std::expected<std::string, AIError> require(AIKeyStore& keys, AIProviderID id, const std::string& model) {
    auto key = StreamFrame::readAPIKey(keys, id);
    if (!key) {
        return std::unexpected(key.error());
    }
    // The outer result reports a failed read; an empty inner optional means the read worked but
    // found no key.
    if (!*key) {
        return std::unexpected(AIError::missingAPIKey(id));
    }
    if (model.empty()) {
        return std::unexpected(AIError::notConfigured(id));
    }
    return std::move(**key);
}

AIAvailability availability(AIKeyStore& keys, AIProviderID id, const std::string& model) {
    const auto key = require(keys, id, model);
    return key ? AIAvailability::available() : AIAvailability::unavailable(key.error().errorDescription());
}

} // namespace orvel::KeyAndModel
