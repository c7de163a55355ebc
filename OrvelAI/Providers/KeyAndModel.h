#pragma once

#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelAI/Vocabulary/AIAvailability.h"
#include "OrvelAI/Vocabulary/AIError.h"

#include <expected>
#include <string>

// What a hosted provider with the user's own key needs before anything is sent: the key,
// then a model.
namespace orvel::KeyAndModel {

// The stored key; fails with a locked keyring, no key, or an empty model, in that order.
std::expected<std::string, AIError> require(AIKeyStore& keys, AIProviderID id, const std::string& model);

// The same checks as an availability: no network.
AIAvailability availability(AIKeyStore& keys, AIProviderID id, const std::string& model);

} // namespace orvel::KeyAndModel
