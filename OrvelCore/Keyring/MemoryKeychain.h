#pragma once

#include "OrvelCore/Keyring/Keychain.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orvel {

// A keyring in memory, for tests and the self-test. It can play a locked or absent
// keyring, and counts calls so a test can tell that none was made.
class MemoryKeychain final : public Keychain {
public:
    // While unavailable every call fails with KeychainError::unavailable and changes nothing.
    void setAvailable(bool available);
    std::size_t callCount() const;
    std::size_t itemCount() const;
    std::optional<std::string> label(std::string_view service, std::string_view account) const;

    std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) override;
    std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                           std::string_view label, ByteView data) override;
    std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                              ByteView data) override;
    std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) override;

private:
    struct Item {
        std::string label;
        Bytes data;
    };
    using Key = std::pair<std::string, std::string>;

    // Counts the call; false when the keyring plays unavailable.
    bool enter();

    mutable std::mutex mutex_;
    std::map<Key, Item, std::less<>> items_;
    bool available_ = true;
    std::size_t calls_ = 0;
};

} // namespace orvel
