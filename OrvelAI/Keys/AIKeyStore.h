#pragma once

#include "OrvelAI/Keys/AIKeyStoreError.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// Where the AI parts read and write the user's API keys, one per provider. Calls may
// block on the keyring, so they run off the interface thread; any thread may call.
class AIKeyStore {
public:
    virtual ~AIKeyStore() = default;

    // The stored key, absent when there is none or the keyring cannot be read. For code that
    // must tell a locked keyring from a missing key, use lookup.
    virtual std::optional<std::string> apiKey(AIProviderID id) = 0;
    // The stored key or absent (also for an empty item); a keyring that cannot answer is an error.
    virtual std::expected<std::optional<std::string>, AIKeyStoreError> lookup(AIProviderID id) = 0;
    // Stores the key trimmed of white space and line breaks; an absent or blank key removes it.
    virtual std::expected<void, AIKeyStoreError> setAPIKey(std::optional<std::string_view> key, AIProviderID id) = 0;
};

} // namespace orvel
