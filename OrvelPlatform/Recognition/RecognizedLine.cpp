#include "OrvelPlatform/Recognition/RecognizedLine.h"

namespace orvel {

namespace {

bool overlaps(RecognizedLine::Range a, RecognizedLine::Range b) {
    return a.lowerBound < b.upperBound && b.lowerBound < a.upperBound;
}

// The part of a word inside `range`: the glyphs there, spread over the word's full height so
// ascenders and descenders of the rest of the word stay covered too.
NormalizedRect partOfWord(const RecognizedLine::Word& word, RecognizedLine::Range range) {
    std::optional<NormalizedRect> part;
    for (const auto& glyph : word.glyphs) {
        if (overlaps(glyph.range, range)) {
            part = part ? part->united(glyph.box) : glyph.box;
        }
    }
    if (!part) {
        return word.box;
    }
    return {part->minX(), word.box.minY(), part->width, word.box.height};
}

} // namespace

std::optional<NormalizedRect> RecognizedLine::boundingBox(Range range) const {
    if (range.lowerBound >= range.upperBound) {
        return std::nullopt;
    }
    std::optional<NormalizedRect> box;
    for (const auto& word : words) {
        if (!overlaps(word.range, range)) {
            continue;
        }
        const bool whole =
            range.lowerBound <= word.range.lowerBound && word.range.upperBound <= range.upperBound;
        const NormalizedRect covered = whole ? word.box : partOfWord(word, range);
        box = box ? box->united(covered) : covered;
    }
    return box;
}

} // namespace orvel
