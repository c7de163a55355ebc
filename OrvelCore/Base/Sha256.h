#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace orvel {

// Streaming SHA-256 (OpenSSL). Feed any number of chunks, then finish once.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(ByteView bytes);
    void update(std::string_view text) { update(asBytes(text)); }
    Digest finish();

    static Digest digest(ByteView bytes);
    static std::string hexDigest(ByteView bytes);
    static std::string hex(const Digest& digest);  // lower-case

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orvel
