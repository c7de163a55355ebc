#pragma once

#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelCore/Keyring/Keychain.h"

#include <memory>
#include <string>

namespace orvel {

// API keys in the user's keyring: one generic password item per provider, with the
// store's service, the provider's raw value as the account and the label
// "Tavra: <title> API key". The keyring is handed in (the Secret Service one in the
// application, an in-memory one in tests); a locked or missing keyring is reported as
// such by lookup and setAPIKey, never taken for a missing key.
class KeychainAIKeyStore final : public AIKeyStore {
public:
    KeychainAIKeyStore(std::string service, std::shared_ptr<Keychain> keychain)
        : service_(std::move(service)), keychain_(std::move(keychain)) {}

    const std::string& service() const { return service_; }

    std::optional<std::string> apiKey(AIProviderID id) override;
    std::expected<std::optional<std::string>, AIKeyStoreError> lookup(AIProviderID id) override;
    std::expected<void, AIKeyStoreError> setAPIKey(std::optional<std::string_view> key, AIProviderID id) override;

    // "Tavra: Anthropic API key".
    static std::string label(AIProviderID id);

private:
    std::string service_;
    std::shared_ptr<Keychain> keychain_;
};

} // namespace orvel
