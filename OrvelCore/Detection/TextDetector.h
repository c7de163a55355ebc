#pragma once

#include "OrvelCore/Base/Url.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Tests that say what one piece of text is. Each accepts a text only when the whole
// trimmed text is one item of its kind, refuses by a negative answer, and checks its
// length limit before any expensive step.
namespace orvel::TextDetector {

// Length limits, in user-perceived characters unless the name says bytes.
inline constexpr std::size_t linkCharacterLimit = 2048;
inline constexpr std::size_t emailCharacterLimit = 320;
inline constexpr std::size_t emailLocalPartLimit = 64;
inline constexpr std::size_t colorCharacterLimit = 64;
inline constexpr std::size_t jsonByteLimit = 5'000'000;
inline constexpr std::size_t jwtCharacterLimit = 16'384;
inline constexpr std::size_t filePathCharacterLimit = 1024;
inline constexpr std::size_t phoneCharacterLimit = 24;
inline constexpr std::size_t numberCharacterLimit = 40;

struct Stats {
    std::int64_t words = 0;
    std::int64_t characters = 0;
    std::int64_t lines = 0;
    friend bool operator==(const Stats&, const Stats&) = default;
};

// The text as one web link: a URL with one of the link schemes, or a bare host name with
// a known top-level label, which becomes "https://" followed by the text.
std::optional<Url> link(std::string_view text);

// Words (runs outside white space and line breaks), characters and lines (1 + line feeds).
Stats stats(std::string_view text);

// The address, without a "mailto:" prefix, in its case as typed.
std::optional<std::string> email(std::string_view text);

// "#" and 6 or 8 upper-case hex digits for a hex, 0x, rgb()/rgba() or hsl()/hsla() colour.
std::optional<std::string> colorHex(std::string_view text);

// "json", "shell", "sql", a language name, or "code"; nullopt when the text is not code.
std::optional<std::string> codeLanguage(std::string_view text);

bool isJSON(std::string_view text);
bool isUUID(std::string_view text);
bool isJWT(std::string_view text);
bool isFilePath(std::string_view text);
bool isPhoneNumber(std::string_view text);
bool isNumber(std::string_view text);

} // namespace orvel::TextDetector
