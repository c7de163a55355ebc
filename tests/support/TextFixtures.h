/*
 * Builds long test strings, reserving the full size first: "ab" three times takes 6 bytes, and
 * count 0 gives an empty string.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::test {

// `piece` written `count` times.
inline std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

} // namespace orvel::test
