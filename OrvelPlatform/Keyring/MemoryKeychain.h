#pragma once

#include "OrvelPlatform/Keyring/Keychain.h"

#include <cstddef>
#include <functional>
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

    // A keyring that fails some calls only (a read that fails while an add works): asked before
    // each call, a returned error fails that call, which changes nothing.
    enum class Operation { read, add, update, remove };
    using FailureRule =
        std::function<std::optional<KeychainError>(Operation, std::string_view service, std::string_view account)>;
    void setFailureRule(FailureRule rule);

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

    // Counts the call; the error the call fails with, if any.
    std::optional<KeychainError> enter(Operation operation, std::string_view service, std::string_view account);

    mutable std::mutex mutex_;
    std::map<Key, Item, std::less<>> items_;
    bool available_ = true;
    FailureRule failureRule_;
    std::size_t calls_ = 0;
};

} // namespace orvel
