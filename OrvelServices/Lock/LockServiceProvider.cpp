/*
 * Passes both calls straight to the lock service, so key loading and the unlock window keep its
 * rules.
 */
#include "OrvelServices/Lock/LockServiceProvider.h"

#include "OrvelServices/Lock/LockService.h"

namespace orvel {

std::expected<KeychainCipher::Key, LockError> LockServiceProvider::loadKey() const {
    return service_.loadKey();
}

std::optional<KeychainCipher> LockServiceProvider::cipher() const {
    return service_.cipher();
}

} // namespace orvel
