#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Text helpers over ICU. All text is UTF-8. A "character" is a user-perceived
// character (an extended grapheme cluster); UTF-16 lengths and offsets are given
// where callers must match UTF-16 positions.
namespace orvel::Text {

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// Replaces ill-formed UTF-8 sequences with U+FFFD (one per maximal subpart, see decodeCodePoint).
std::string repairUtf8(std::string_view bytes);

// Number of user-perceived characters.
std::size_t characterCount(std::string_view text);

// Calls `visit` with each user-perceived character in order; stops early when it returns false.
void forEachCharacter(std::string_view text, const std::function<bool(std::string_view character)>& visit);

// The first `count` user-perceived characters (all of the text when it is shorter).
std::string_view prefixCharacters(std::string_view text, std::size_t count);

// The last `count` user-perceived characters.
std::string_view suffixCharacters(std::string_view text, std::size_t count);

// Byte offset of the start of character number `index` (text.size() when past the end).
std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t index);

// Number of UTF-16 code units the text takes.
std::size_t utf16Length(std::string_view text);

// UTF-16 offset of a UTF-8 byte offset (which must fall on a code point boundary).
std::size_t utf16Offset(std::string_view text, std::size_t byteOffset);

// UTF-8 byte offset of a UTF-16 offset; nullopt when it falls inside a surrogate pair or past the end.
std::optional<std::size_t> byteOffset(std::string_view text, std::size_t utf16Offset);

std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// White space and line breaks: general categories Zs, Zl, Zp, U+0009..U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t codePoint);
// Horizontal white space: general category Zs and U+0009.
bool isSpaceOrTab(char32_t codePoint);
// A line break: U+000A..U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t codePoint);

// Trimming removes code points of a set from both ends (not whole characters: a
// combining mark after a leading space stays).
// Removes white space and line breaks (isWhitespaceOrNewline) from both ends.
std::string_view trimmed(std::string_view text);
// Removes white space, line breaks and control characters (general category Cc) from both ends.
std::string_view trimmedIncludingControls(std::string_view text);
// Removes only spaces and tabs (isSpaceOrTab: Zs and U+0009) from both ends.
std::string_view trimmedSpacesAndTabs(std::string_view text);

// Full Unicode case mapping, locale-independent (root locale).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// Decodes the code point that starts at byteOffset; returns it and its length in bytes.
// Ill-formed bytes decode as U+FFFD whose length spans the maximal ill-formed subpart
// (1 to 3 bytes), as ICU does, so there is one U+FFFD per subpart. {0, 0} past the end.
struct DecodedCodePoint {
    char32_t codePoint;
    std::size_t length;
};
DecodedCodePoint decodeCodePoint(std::string_view text, std::size_t byteOffset);

// Appends the UTF-8 form of a code point.
void appendCodePoint(std::string& out, char32_t codePoint);

} // namespace orvel::Text
