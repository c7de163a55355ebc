#pragma once

#include "OrvelCore/Keyring/Keychain.h"

#include <cstdint>
#include <string_view>

namespace orvel {

// Why the key store could not read, store or remove a key. The status is the signed code
// the keychain probe prints for each keyring failure.
class AIKeyStoreError {
public:
    explicit AIKeyStoreError(KeychainError error) : error_(error) {}

    KeychainError keychainError() const { return error_; }
    std::int32_t status() const;
    // The keyring's own sentence (message(KeychainError)).
    std::string_view message() const;

    friend bool operator==(const AIKeyStoreError& a, const AIKeyStoreError& b) { return a.status() == b.status(); }

private:
    KeychainError error_;
};

} // namespace orvel
