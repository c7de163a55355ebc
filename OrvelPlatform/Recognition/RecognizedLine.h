#pragma once

#include "OrvelPlatform/Recognition/NormalizedRect.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// One line of recognized text: the engine's best reading, its words and their boxes.
struct RecognizedLine {
    // UTF-8 byte offsets into `text`; the lower bound is included, the upper excluded.
    struct Range {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // One recognized character (or the few the engine read as one) and its box.
    struct Glyph {
        Range range;
        NormalizedRect box;
    };

    struct Word {
        Range range;
        NormalizedRect box;
        // In text order, spelling exactly the word; empty when the engine gave none that do.
        std::vector<Glyph> glyphs;
    };

    std::string text; // the words, separated by one space
    NormalizedRect box;
    std::vector<Word> words; // in text order

    // The box of a range of `text`: the union of the words it touches, narrowed to the
    // glyphs inside it where it covers only part of a word. nullopt when it touches no word
    // (white space only, empty, or past the end).
    std::optional<NormalizedRect> boundingBox(Range range) const;
};

} // namespace orvel
