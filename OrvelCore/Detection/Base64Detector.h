#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Base64 (standard or URL-safe alphabet, lines allowed) that decodes to readable text.
namespace orvel::Base64Detector {

// Longer texts are refused before any decoding (UTF-8 bytes, trimmed).
inline constexpr std::size_t byteLimit = 4'000'000;
// The least number of Base64 characters worth offering to decode.
inline constexpr std::int64_t defaultMinimumLength = 8;

// The decoded text when `text` is Base64 of readable text with at least `minimumLength`
// Base64 characters (at least 1 when minimumLength is 0 or less); nullopt otherwise.
std::optional<std::string> decodedText(std::string_view text, std::int64_t minimumLength = defaultMinimumLength);

} // namespace orvel::Base64Detector
