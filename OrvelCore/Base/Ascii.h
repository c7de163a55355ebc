#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Case helpers for texts whose letters are ASCII by definition (schemes, extensions, MIME
// targets, protocol words): no locale and no Unicode tables; every byte but A-Z stays as it is.
namespace orvel::Ascii {

constexpr bool isUpper(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(char c) noexcept {
    return c >= 'a' && c <= 'z';
}
constexpr char lower(char c) noexcept {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char upper(char c) noexcept {
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lowercased(std::string text) {
    std::ranges::transform(text, text.begin(), lower);
    return text;
}

// Whether the text starts with the prefix, which is given in lower case.
constexpr bool startsWithCaseless(std::string_view text, std::string_view lowerPrefix) noexcept {
    return text.size() >= lowerPrefix.size() &&
           std::ranges::equal(text.substr(0, lowerPrefix.size()), lowerPrefix,
                              [](char c, char p) { return lower(c) == p; });
}

constexpr bool equalsCaseless(std::string_view a, std::string_view b) noexcept {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace orvel::Ascii
