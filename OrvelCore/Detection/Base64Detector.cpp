/*
 * Decides whether a text is Base64 worth showing decoded, and decodes it. The cheap checks on
 * alphabet, length, padding and leftover bits come first; what passes is rewritten to the padded
 * standard alphabet and decoded. The result must then be valid UTF-8 without unreadable code
 * points, and input made of letters alone faces a stricter test. A failure at any stage gives
 * nullopt.
 */
#include "OrvelCore/Detection/Base64Detector.h"

#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Base/Text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace orvel::Base64Detector {
namespace {

// Expects a character the alphabet filter in decodedText has accepted, and not "=": whatever
// matches no branch comes out as 63.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+' || c == '-') {
        return 62;
    }
    return 63; // "/" or "_"
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Text a person can read: no controls other than tab and line breaks, no surrogates,
// private-use or unassigned code points.
bool isReadable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length] = Text::decodeCodePoint(text, i);
        i += length;
        if (c == U'\t' || c == U'\n' || c == U'\r') {
            continue;
        }
        switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Letters-only input is often an ordinary word: its decoding must look like plain ASCII prose.
bool looksLikeAsciiProse(std::string_view text) {
    std::size_t all = 0;
    std::size_t wordy = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length] = Text::decodeCodePoint(text, i);
        i += length;
        if (c >= 0x80) {
            return false;
        }
        ++all;
        if (CharacterClasses::isLetter(c) || CharacterClasses::isNumeric(c) || c == U' ') {
            ++wordy;
        }
    }
    // At least half must be letters, numbers or spaces: "Hi!" passes with 2 of 3.
    return 2 * wordy >= all;
}

} // namespace

std::optional<std::string> decodedText(std::string_view text, std::int64_t minimumLength) {
    const std::string_view t = Text::trimmed(text);
    if (t.size() > byteLimit) {
        return std::nullopt;
    }
    std::string kept;
    kept.reserve(t.size());
    bool standardSeen = false;
    bool urlSafeSeen = false;
    bool lettersOnly = true;
    for (const char c : t) {
        if (c == '\n' || c == '\r') {
            continue;
        }
        if (c == '+' || c == '/') {
            standardSeen = true;
        } else if (c == '-' || c == '_') {
            urlSafeSeen = true;
        } else if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '=') {
            return std::nullopt;
        }
        // A digit, a symbol or "=" clears this for good, so padded input skips the prose test at
        // the end.
        lettersOnly = lettersOnly && isAsciiLetter(c);
        kept.push_back(c);
    }
    if (standardSeen && urlSafeSeen) {
        return std::nullopt;
    }
    const auto n = static_cast<std::int64_t>(kept.size());
    // The count includes "=" but not line breaks, so "SGk=" counts as 4 and fails the default
    // minimum of 8.
    if (n < std::max<std::int64_t>(minimumLength, 1)) {
        return std::nullopt;
    }
    const std::size_t dataEnd = kept.find_last_not_of('=') + 1;  // 0 when all are "="
    const std::size_t padding = kept.size() - dataEnd;
    // An "=" before dataEnd sits between data characters. Refusing dataEnd == 0 also keeps the
    // kept[dataEnd - 1] read below in range.
    if (padding > 2 || dataEnd == 0 || kept.find('=') < dataEnd) {
        return std::nullopt;
    }
    // Padding may be left out altogether, but when present it must complete a group of four.
    if (padding != 0 && kept.size() % 4 != 0) {
        return std::nullopt;
    }
    const std::size_t remainder = dataEnd % 4;
    // One leftover character carries 6 bits, too few for a byte.
    if (remainder == 1) {
        return std::nullopt;
    }
    // Canonical endings only: the bits a short last group leaves over must be zero.
    const int lastValue = base64Value(kept[dataEnd - 1]);
    // "SGk=" leaves remainder 3 and ends in "k", value 36, a multiple of 4, so it passes; "SGl="
    // ends in 37 and is refused.
    if ((remainder == 2 && lastValue % 16 != 0) || (remainder == 3 && lastValue % 4 != 0)) {
        return std::nullopt;
    }
    kept.resize(dataEnd);
    for (char& c : kept) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // Remainders 0, 2 and 3 add 0, 2 and 1 "=".
    kept.append((4 - remainder) % 4, '=');
    const auto bytes = Base64::decode(kept);
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    std::string decoded(asText(*bytes));
    if (!Text::isValidUtf8(decoded) || !isReadable(decoded)) {
        return std::nullopt;
    }
    if (lettersOnly && !looksLikeAsciiProse(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace orvel::Base64Detector
