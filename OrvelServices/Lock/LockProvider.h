#pragma once

#include "OrvelServices/Lock/KeychainCipher.h"
#include "OrvelServices/Lock/LockError.h"

#include <expected>
#include <optional>

namespace orvel {

// What the clip library needs of the lock service: the key that seals clips, and the cipher
// that opens them while the unlock window is open.
class LockProvider {
public:
    virtual ~LockProvider() = default;

    // The lock key; needs no unlock window. Called on the library's write queue, so it must be
    // safe from any thread.
    virtual std::expected<KeychainCipher::Key, LockError> loadKey() const = 0;
    // The cipher for reading locked clips; absent while the unlock window is closed. Main thread.
    virtual std::optional<KeychainCipher> cipher() const = 0;
};

} // namespace orvel
