#pragma once

#include <string>

namespace orvel {

// What a listing of one service's keyring items tells of each, without its secret.
struct KeychainEntry {
    std::string account;
    std::string label;
    // In a locked keyring: its secret cannot be read without asking the user.
    bool locked = false;

    friend bool operator==(const KeychainEntry&, const KeychainEntry&) = default;
};

} // namespace orvel
