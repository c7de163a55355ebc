#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Detection/DecodedJWT.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvel::JWTDecoder {

// Longer token texts are refused before any decoding (UTF-8 bytes, after a "Bearer " prefix).
inline constexpr std::size_t tokenByteLimit = 65'536;

// Opens a token, also when written after "Bearer "; expiry is judged against `now`.
std::optional<DecodedJWT> decode(std::string_view text, Date now);

// A token piece (base64url, no padding) to bytes, as lenient decoders read it: unused
// trailing bits are ignored; a length that leaves 1 over a multiple of 4 fails.
std::optional<Bytes> decodePiece(std::string_view piece);

} // namespace orvel::JWTDecoder
