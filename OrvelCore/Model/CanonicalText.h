#pragma once

#include <cstddef>
#include <string_view>

// Text equality of the model's values: two texts are equal when they are canonically
// equivalent (the same NFC form), so "é" as one code point equals "e" + U+0301. Plain
// ASCII, which is nearly every identifier, compares byte for byte without normalising.
namespace orvel::CanonicalText {

bool equal(std::string_view a, std::string_view b);
// Consistent with equal(): canonically equivalent texts hash alike.
std::size_t hash(std::string_view text);

} // namespace orvel::CanonicalText
