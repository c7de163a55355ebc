#pragma once

#include "OrvelCore/Secrets/SensitiveKind.h"

#include <cstddef>

namespace orvel {

// One secret found in a text. Not stored or encoded.
struct SensitiveMatch {
    // UTF-8 byte offsets into the scanned text; the lower bound is included, the upper
    // excluded. Both fall on code point boundaries.
    struct Range {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    SensitiveKind kind = SensitiveKind::password;
    Range range;

    friend bool operator==(const SensitiveMatch&, const SensitiveMatch&) = default;
};

} // namespace orvel
