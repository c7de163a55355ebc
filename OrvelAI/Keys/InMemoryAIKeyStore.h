#pragma once

#include "OrvelAI/Keys/AIKeyStore.h"

#include <map>
#include <mutex>

namespace orvel {

// Keys in memory, for code that must not touch the keyring. It never fails.
class InMemoryAIKeyStore final : public AIKeyStore {
public:
    explicit InMemoryAIKeyStore(std::map<AIProviderID, std::string> keys = {}) : keys_(std::move(keys)) {}

    std::optional<std::string> apiKey(AIProviderID id) override;
    std::expected<std::optional<std::string>, AIKeyStoreError> lookup(AIProviderID id) override;
    std::expected<void, AIKeyStoreError> setAPIKey(std::optional<std::string_view> key, AIProviderID id) override;

private:
    std::mutex mutex_;
    std::map<AIProviderID, std::string> keys_;
};

} // namespace orvel
