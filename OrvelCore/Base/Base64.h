#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvel::Base64 {

// Standard alphabet with "=" padding.
std::string encode(ByteView bytes);
// Strict: standard alphabet, length a multiple of 4, padding only at the end and only
// as needed, unused bits zero; no white space or other characters. nullopt otherwise.
std::optional<Bytes> decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), without padding.
std::string encodeUrlSafe(ByteView bytes);
// URL-safe alphabet; padding optional but, when present, correct. nullopt otherwise.
std::optional<Bytes> decodeUrlSafe(std::string_view text);

} // namespace orvel::Base64
