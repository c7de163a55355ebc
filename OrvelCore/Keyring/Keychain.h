#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <expected>
#include <string_view>

namespace orvel {

// Why a keyring call did not give what was asked. `notFound` is a definite answer
// from a working keyring; `unavailable` (keyring locked, no Secret Service) says
// nothing about whether the item exists, so callers must never treat it as missing.
enum class KeychainError {
    notFound,
    duplicateItem,
    unavailable,
    failed,
};

std::string_view rawValue(KeychainError);
std::string_view message(KeychainError);

// Generic password items, found by service and account. Calls block (D-Bus round
// trips), so keep them off the UI thread.
class Keychain {
public:
    virtual ~Keychain() = default;

    virtual std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) = 0;
    // Stores a new item; an existing one is never replaced (duplicateItem).
    virtual std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                                   std::string_view label, ByteView data) = 0;
    // Replaces the data of an existing item.
    virtual std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                                      ByteView data) = 0;
    virtual std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) = 0;
};

} // namespace orvel
