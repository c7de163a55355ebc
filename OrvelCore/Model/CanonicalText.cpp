/*
 * Compares and hashes texts by their NFC form, with shortcuts that skip normalising for ASCII.
 */
#include "OrvelCore/Model/CanonicalText.h"

#include "OrvelCore/Base/Text.h"

#include <algorithm>
#include <functional>
#include <string>

namespace orvel::CanonicalText {
namespace {

bool isAscii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool equal(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Both must be ASCII: the Kelvin sign U+212A normalises to a plain "K", so a mixed pair can
    // still be equal.
    if (isAscii(a) && isAscii(b))
        return false;
    return Text::nfc(a) == Text::nfc(b);
}

std::size_t hash(std::string_view text) {
    if (isAscii(text))
        return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(Text::nfc(text));
}

} // namespace orvel::CanonicalText
