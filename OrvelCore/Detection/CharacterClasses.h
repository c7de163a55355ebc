#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Character tests shared by the text detectors. A character is a user-perceived character;
// letter, number and white space are properties of its first code point.
namespace orvel::CharacterClasses {

// The characters of a text, in order, as views into it.
std::vector<std::string_view> characters(std::string_view text);

// True when the text has more than `limit` characters; counts no further than limit + 1.
bool exceedsCharacters(std::string_view text, std::size_t limit);

bool isLetter(char32_t codePoint);       // Alphabetic
bool isNumeric(char32_t codePoint);      // any Unicode numeric type
bool isWhiteSpace(char32_t codePoint);   // White_Space

char32_t firstCodePoint(std::string_view character);
inline bool isLetter(std::string_view character) { return isLetter(firstCodePoint(character)); }
inline bool isNumeric(std::string_view character) { return isNumeric(firstCodePoint(character)); }
inline bool isWhiteSpace(std::string_view character) { return isWhiteSpace(firstCodePoint(character)); }

// Value 0-15 of a hex digit written as one code point, ASCII or full-width; -1 otherwise.
int hexDigitValue(std::string_view character);

} // namespace orvel::CharacterClasses
