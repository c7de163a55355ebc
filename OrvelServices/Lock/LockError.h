#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orvel {

// Why the lock service could not give the lock key or open the unlock window.
class LockError {
public:
    enum class Kind {
        authenticationFailed, // carries the owner check's own message
        keychain,             // carries what is wrong with the key in the keyring
    };

    // What stands between the service and the lock key. Each one leaves the keyring as it
    // was: the key is never replaced, and never kept anywhere but in the keyring.
    enum class KeyProblem {
        unavailable,        // keyring locked, or no Secret Service: nothing is known about the key
        keyMissing,         // no key item, although locked clips (or an older build's key) exist
        lockedClipsUnknown, // no key item, and the library could not tell whether locked clips exist
        damaged,            // the item does not hold a 32-byte key
        failed,             // any other keyring failure, also while storing a new key
    };

    static LockError authenticationFailed(std::string message) {
        return LockError(Kind::authenticationFailed, KeyProblem::failed, std::move(message));
    }
    static LockError keychain(KeyProblem problem) { return LockError(Kind::keychain, problem, {}); }

    Kind kind() const { return kind_; }
    // Meaningful for the keychain kind only.
    KeyProblem keyProblem() const { return problem_; }
    // The sentence the user sees.
    std::string description() const;

    bool operator==(const LockError&) const = default;

private:
    LockError(Kind kind, KeyProblem problem, std::string message)
        : kind_(kind), problem_(problem), message_(std::move(message)) {}

    Kind kind_;
    KeyProblem problem_;
    std::string message_;
};

std::string_view rawValue(LockError::Kind);
std::string_view rawValue(LockError::KeyProblem);

} // namespace orvel
