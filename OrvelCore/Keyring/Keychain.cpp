/*
 * Turns each keyring error into a fixed identifier or a sentence for people. Both functions return
 * views of string literals, so the result stays valid for the whole run and needs no owner.
 */
#include "OrvelCore/Keyring/Keychain.h"

namespace orvel {

std::string_view rawValue(KeychainError error) {
    switch (error) {
    case KeychainError::notFound: return "notFound";
    case KeychainError::duplicateItem: return "duplicateItem";
    case KeychainError::unavailable: return "unavailable";
    case KeychainError::failed: return "failed";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "failed";
}

std::string_view message(KeychainError error) {
    switch (error) {
    case KeychainError::notFound: return "The keyring has no such item.";
    case KeychainError::duplicateItem: return "The keyring already holds this item.";
    case KeychainError::unavailable:
        return "The keyring is unavailable: it is locked, or no Secret Service is running.";
    case KeychainError::failed: return "The keyring could not complete the request.";
    }
    return "The keyring could not complete the request.";
}

} // namespace orvel
