/*
 * Computes SHA-256 through OpenSSL's EVP interface, over chunks or in one call. A hasher owns a
 * State whose context collects input from update and is read and reset by finish, while the static
 * digest works without one. Both ways share one cached method, and a failing OpenSSL call becomes
 * an exception.
 */
#include "OrvelCore/Base/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace orvel {
namespace {

// Fetched once: an implicit fetch on every digest costs a provider lookup, and asset
// hashing runs for every captured image.
const EVP_MD* sha256Method() {
    // Initialised once even if several threads arrive together, then kept for the life of the
    // process. EVP_sha256 stands in when the fetch returns null.
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return method;
}

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

} // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;

    State() {
        context = EVP_MD_CTX_new();
        if (!context) {
            throw std::bad_alloc();
        }
        restart();
    }
    ~State() { EVP_MD_CTX_free(context); }
    // Two copies would free the same context twice.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Begins a new message on the same context, dropping what was fed before.
    void restart() {
        if (EVP_DigestInit_ex(context, sha256Method(), nullptr) != 1) {
            fail("SHA-256 could not be initialised");
        }
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;
// The source is left with a null state_, which update and finish both check for.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView bytes) {
    // A moved-from hasher starts over rather than dereferencing nothing.
    if (!state_) {
        state_ = std::make_unique<State>();
    }
    if (bytes.empty()) {
        return;
    }
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
        fail("SHA-256 update failed");
    }
}

Sha256::Digest Sha256::finish() {
    // Finishing a moved-from hasher gives the digest of the empty message.
    if (!state_) {
        state_ = std::make_unique<State>();
    }
    Digest digest{};
    unsigned int length = 0;
    // The length is checked too, so a digest that does not fill the array is not returned.
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
        fail("SHA-256 finish failed");
    }
    // Ready for a new message, so a second finish hashes the empty input instead of failing.
    state_->restart();
    return digest;
}

Sha256::Digest Sha256::digest(ByteView bytes) {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256Method(), nullptr) != 1 ||
        length != digest.size()) {
        fail("SHA-256 digest failed");
    }
    return digest;
}

std::string Sha256::hexDigest(ByteView bytes) {
    return hex(digest(bytes));
}

std::string Sha256::hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High half first: 0xA7 becomes "a7", and 32 bytes make 64 characters.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

} // namespace orvel
