/*
 * Splits text into user-perceived characters and classifies code points through ICU properties.
 * Splitting and counting both walk the text with Text::forEachCharacter, whose callback returns
 * whether to go on. The hex reader works on a whole character, not just its first code point.
 */
#include "OrvelCore/Detection/CharacterClasses.h"

#include "OrvelCore/Base/Text.h"

#include <unicode/uchar.h>

namespace orvel::CharacterClasses {

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    Text::forEachCharacter(text, [&](std::string_view c) {
        out.push_back(c);
        return true;
    });
    return out;
}

bool exceedsCharacters(std::string_view text, std::size_t limit) {
    // A character takes at least one byte.
    if (text.size() <= limit) {
        return false;
    }
    std::size_t count = 0;
    // With limit 2 and "abcd" the walk stops at count 3, which is enough to answer true.
    Text::forEachCharacter(text, [&](std::string_view) { return ++count <= limit; });
    return count > limit;
}

bool isLetter(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

char32_t firstCodePoint(std::string_view character) {
    if (character.empty()) {
        // U+0000 is neither alphabetic, numeric nor white space, so an empty character fails all
        // three tests.
        return 0;
    }
    return Text::decodeCodePoint(character, 0).codePoint;
}

int hexDigitValue(std::string_view character) {
    if (character.empty()) {
        return -1;
    }
    const auto [c, length] = Text::decodeCodePoint(character, 0);
    // A digit followed by a combining mark is one character but several code points, so it is no
    // hex digit.
    if (length != character.size()) {
        return -1;
    }
    // Full-width forms (U+FF10.., U+FF21.., U+FF41..) map onto their ASCII digits.
    const char32_t ascii = (c >= 0xFF01 && c <= 0xFF5E) ? c - 0xFEE0 : c;
    // U+FF26 has become 0x46, "F", and gives 15; a full-width "G" becomes plain "G" and falls
    // through to -1.
    if (ascii >= U'0' && ascii <= U'9') {
        return static_cast<int>(ascii - U'0');
    }
    if (ascii >= U'a' && ascii <= U'f') {
        return static_cast<int>(ascii - U'a') + 10;
    }
    if (ascii >= U'A' && ascii <= U'F') {
        return static_cast<int>(ascii - U'A') + 10;
    }
    return -1;
}

} // namespace orvel::CharacterClasses
