/*
 * Encodes and decodes Base64 in two alphabets with shared code. Encoding packs three bytes into 24
 * bits and cuts them into four 6-bit indexes. Decoding goes the other way: stripPadding checks and
 * removes the padding, then decodeData looks each character up and collects bits until a byte is
 * full. The public functions differ in their alphabet and in how they treat padding.
 */
#include "OrvelCore/Base/Base64.h"

#include <array>

namespace orvel::Base64 {
namespace {

constexpr std::string_view standardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Real values run from 0 to 63, so this one cannot clash with them.
constexpr std::uint8_t invalid = 0xff;

constexpr std::array<std::uint8_t, 256> decodeTable(std::string_view alphabet) {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto standardTable = decodeTable(standardAlphabet);
constexpr auto urlSafeTable = decodeTable(urlSafeAlphabet);

std::string encodeWith(ByteView bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over fills two characters, the second with four zero bits at its end: "M"
    // becomes "TQ==". Two bytes fill three characters, so "Ma" becomes "TWE=".
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (pad) {
            out += "==";
        }
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        if (pad) {
            out += '=';
        }
    }
    return out;
}

// Decodes data characters only (padding already removed). A trailing group of one
// character cannot carry a byte; the unused low bits of a partial group must be zero so
// that every byte string has exactly one accepted text.
std::optional<Bytes> decodeData(std::string_view text, const std::array<std::uint8_t, 256>& table) {
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const std::uint8_t value = table[static_cast<unsigned char>(c)];
        if (value == invalid) {
            return std::nullopt;
        }
        // For "TQ" the values 19 and 16 make 1232 with 12 bits; shifting out 4 leaves the byte 77,
        // "M". At most 6 bits stay behind after a character, so the buffer cannot overflow.
        buffer = (buffer << 6) | value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
            buffer &= (1u << bits) - 1;
        }
    }
    // "TR" also yields 77 but leaves a 1 in the unused bits, so it is refused.
    if (buffer != 0) {
        return std::nullopt;
    }
    return out;
}

// Splits off correct padding: none, or exactly what completes the last group of four.
std::optional<std::string_view> stripPadding(std::string_view text) {
    std::size_t padding = 0;
    // Counting stops at three, which is already too many: "A===" has a valid length and is refused
    // for its padding.
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    if (padding == 0) {
        return text;
    }
    if (text.size() % 4 != 0 || padding > 2) {
        return std::nullopt;
    }
    // With the whole text a multiple of four, one "=" follows three data characters
    // and two follow two.
    return text.substr(0, text.size() - padding);
}

} // namespace

std::string encode(ByteView bytes) {
    return encodeWith(bytes, standardAlphabet, true);
}

std::optional<Bytes> decode(std::string_view text) {
    // stripPadding lets unpadded text through, so without this test "TQ" would be accepted in
    // place of "TQ==".
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto data = stripPadding(text);
    if (!data) {
        return std::nullopt;
    }
    return decodeData(*data, standardTable);
}

std::string encodeUrlSafe(ByteView bytes) {
    return encodeWith(bytes, urlSafeAlphabet, false);
}

std::optional<Bytes> decodeUrlSafe(std::string_view text) {
    // No length test comes first, so both "TQ" and "TQ==" decode to the same byte.
    const auto data = stripPadding(text);
    if (!data) {
        return std::nullopt;
    }
    return decodeData(*data, urlSafeTable);
}

} // namespace orvel::Base64
