#pragma once

#include "OrvelPlatform/Keyring/Keychain.h"
#include "OrvelPlatform/Keyring/KeychainEntry.h"

#include <vector>

namespace orvel {

// The user's keyring through the Secret Service (libsecret). Items carry the
// attributes "service" and "account" and are matched on those alone, so items that
// other tools stored under the same attributes are found as well. It never asks the
// user to unlock anything: a locked keyring answers KeychainError::unavailable.
class SecretServiceKeychain final : public Keychain {
public:
    std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) override;
    std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                           std::string_view label, ByteView data) override;
    std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                              ByteView data) override;
    std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) override;

    // Every item of the service, locked ones included (listed, never unlocked), in no set order.
    std::expected<std::vector<KeychainEntry>, KeychainError> entries(std::string_view service);
};

} // namespace orvel
