/*
 * Encrypts and authenticates byte buffers with AES-256-GCM through OpenSSL's EVP interface. seal()
 * draws a fresh nonce and writes nonce, ciphertext and tag into one buffer; open() splits such a
 * buffer at the same offsets and hands out the plain bytes only once the tag has matched. Both
 * take a context of their own from newContext() and push the payload through cipherAll(), so
 * concurrent calls share only the key, which they just read.
 */
#include "OrvelServices/Lock/KeychainCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace orvel {
namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// EVP takes int lengths; feed larger payloads in pieces (GCM is a stream mode, so
// each piece yields exactly as many bytes as it takes).
constexpr std::size_t updateChunk = std::size_t{1} << 30;
static_assert(updateChunk <= INT_MAX);

// Needs room for `size` bytes at `out`. A payload of 2.5 GiB goes through as pieces of 1, 1 and
// 0.5 GiB; an empty one makes no EVP call and succeeds.
bool cipherAll(EVP_CIPHER_CTX* context, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    for (std::size_t done = 0; done < size;) {
        const int piece = static_cast<int>(std::min(updateChunk, size - done));
        int written = 0;
        if (EVP_CipherUpdate(context, out + done, &written, in + done, piece) != 1 || written != piece) {
            return false;
        }
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

// `encrypt` is 1 to seal and 0 to open. The cipher is chosen first without key or nonce, because
// the nonce length has to be set before the second init reads the nonce. Null when any step fails.
Context newContext(int encrypt, const std::uint8_t* key, const std::uint8_t* nonce) {
    Context context(EVP_CIPHER_CTX_new());
    if (!context) {
        return nullptr;
    }
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                            static_cast<int>(KeychainCipher::nonceSize), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key, nonce, encrypt) != 1) {
        return nullptr;
    }
    return context;
}

} // namespace

KeychainCipher::~KeychainCipher() {
    OPENSSL_cleanse(key_.data(), key_.size());
}

std::expected<KeychainCipher, CipherError> KeychainCipher::fromBytes(ByteView key) {
    if (key.size() != keySize) {
        return std::unexpected(CipherError::incorrectKeySize);
    }
    Key fixed;
    std::copy(key.begin(), key.end(), fixed.begin());
    KeychainCipher cipher(fixed);
    // The cipher holds its own copy by now; this one would otherwise linger on the stack.
    OPENSSL_cleanse(fixed.data(), fixed.size());
    return cipher;
}

std::expected<KeychainCipher::Key, CipherError> KeychainCipher::generateKey() {
    Key key;
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return std::unexpected(CipherError::cryptoFailure);
    }
    return key;
}

std::expected<Bytes, CipherError> KeychainCipher::seal(ByteView plain) const {
    // 100 plain bytes make 128: nonce at 0, body at 12, tag at 112.
    Bytes sealed(plain.size() + overhead);
    std::uint8_t* nonce = sealed.data();
    std::uint8_t* body = nonce + nonceSize;
    std::uint8_t* tag = body + plain.size();

    if (RAND_bytes(nonce, static_cast<int>(nonceSize)) != 1) {
        return std::unexpected(CipherError::cryptoFailure);
    }
    const Context context = newContext(1, key_.data(), nonce);
    int finalBytes = 0;
    // GCM holds no bytes back, so the final call must report 0 and leaves `tag` unwritten; the tag
    // can be fetched only after it.
    if (!context || !cipherAll(context.get(), plain.data(), plain.size(), body) ||
        EVP_EncryptFinal_ex(context.get(), tag, &finalBytes) != 1 || finalBytes != 0 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), tag) != 1) {
        return std::unexpected(CipherError::cryptoFailure);
    }
    return sealed;
}

std::expected<Bytes, CipherError> KeychainCipher::open(ByteView sealed) const {
    // Exactly 28 bytes pass: that is the sealed form of an empty clip body.
    if (sealed.size() < overhead) {
        return std::unexpected(CipherError::incorrectParameterSize);
    }
    const std::size_t bodySize = sealed.size() - overhead;
    const std::uint8_t* nonce = sealed.data();
    const std::uint8_t* body = nonce + nonceSize;
    std::array<std::uint8_t, tagSize> tag;
    std::copy_n(body + bodySize, tagSize, tag.begin());

    const Context context = newContext(0, key_.data(), nonce);
    if (!context) {
        return std::unexpected(CipherError::cryptoFailure);
    }
    Bytes plain(bodySize);
    int finalBytes = 0;
    const bool decrypted =
        cipherAll(context.get(), body, bodySize, plain.data()) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1;
    if (!decrypted) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected(CipherError::cryptoFailure);
    }
    // The tag is checked only here; until then the output is unverified and must not leave.
    if (EVP_DecryptFinal_ex(context.get(), plain.data() + bodySize, &finalBytes) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        // A wrong key and altered bytes both end here; GCM cannot tell them apart.
        return std::unexpected(CipherError::authenticationFailure);
    }
    return plain;
}

} // namespace orvel
