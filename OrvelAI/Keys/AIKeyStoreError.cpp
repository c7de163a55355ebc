/*
 * Maps each keyring failure to a distinct signed number, which equality also compares, and takes
 * the sentence from the keyring itself.
 */
#include "OrvelAI/Keys/AIKeyStoreError.h"

namespace orvel {

std::int32_t AIKeyStoreError::status() const {
    switch (error_) {
    case KeychainError::notFound: return -25300;
    case KeychainError::duplicateItem: return -25299;
    case KeychainError::unavailable: return -25291;
    case KeychainError::failed: return -26276;
    }
    return -26276;
}

std::string_view AIKeyStoreError::message() const { return orvel::message(error_); }

} // namespace orvel
