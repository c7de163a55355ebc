#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelStore/CipherError.h"

#include <expected>

namespace orvel {

// Seals and opens the content of locked clips. The store never holds a key: every
// operation on locked data receives a cipher from its caller, and treats sealed
// bytes as opaque (it never inspects them or relies on their length).
class ClipCipher {
public:
    virtual ~ClipCipher() = default;

    virtual std::expected<Bytes, CipherError> seal(ByteView plain) const = 0;
    // Fails on a wrong key and on damaged or too short input.
    virtual std::expected<Bytes, CipherError> open(ByteView sealed) const = 0;

protected:
    ClipCipher() = default;
    ClipCipher(const ClipCipher&) = default;
    ClipCipher& operator=(const ClipCipher&) = default;
};

} // namespace orvel
