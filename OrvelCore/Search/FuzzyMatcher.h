#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <cstddef>
#include <optional>
#include <string_view>

// How well one search term matches one search key, by plain byte comparison. Both sides arrive
// lowercased, which is the only reason matching is case-insensitive.
namespace orvel::FuzzyMatcher {

// Terms longer than this, or with a space, or of one byte, get no fuzzy step.
inline constexpr std::size_t maxFuzzyTermLength = 16;
// The fuzzy step looks only this far into the key.
inline constexpr std::size_t fuzzyWindow = 160;

// 1000 for the whole key, 805-900 for a prefix, 300-600 for a later hit, 61-... for the bytes
// in order within the window; nullopt for no match. An empty term scores 0.
std::optional<int> score(ByteView term, ByteView text);
// The same on the texts' UTF-8 bytes (no folding, no normalisation).
inline std::optional<int> score(std::string_view term, std::string_view text) {
    return score(asBytes(term), asBytes(text));
}

// score() in its two steps: where the term occurs, else (only then) its bytes in order.
std::optional<int> exactScore(ByteView term, ByteView text);
std::optional<int> fuzzyScore(ByteView term, ByteView text);
// No fuzzy step scores the term more than this (0: the term gets none).
int fuzzyCeiling(ByteView term);

// The greedy in-order match of the term's bytes in the first `window` bytes of the text.
std::optional<int> subsequenceScore(ByteView term, ByteView text, std::size_t window);

// Offset of the first occurrence of `needle` (not empty) in `haystack`.
std::optional<std::size_t> firstOccurrence(ByteView needle, ByteView haystack);

} // namespace orvel::FuzzyMatcher
