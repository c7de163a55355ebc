#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelStore/ClipCipher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>

namespace orvel {

// AES-256-GCM with the lock key. Sealed form: 12-byte random nonce, ciphertext,
// 16-byte tag, so it is always exactly 28 bytes longer than the plain bytes.
// Holds only the key; usable from any thread.
class KeychainCipher final : public ClipCipher {
public:
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t overhead = nonceSize + tagSize;

    using Key = std::array<std::uint8_t, keySize>;

    explicit KeychainCipher(const Key& key) : key_(key) {}
    // A key read back from the keyring: anything but 32 bytes is incorrectKeySize.
    static std::expected<KeychainCipher, CipherError> fromBytes(ByteView key);
    // A fresh random key for a new keyring item.
    static std::expected<Key, CipherError> generateKey();

    KeychainCipher(const KeychainCipher&) = default;
    KeychainCipher& operator=(const KeychainCipher&) = default;
    ~KeychainCipher() override;

    std::expected<Bytes, CipherError> seal(ByteView plain) const override;
    std::expected<Bytes, CipherError> open(ByteView sealed) const override;

private:
    Key key_;
};

} // namespace orvel
