/*
 * Makes, parses and prints 16-byte identifiers. Random ones start as OpenSSL random bytes and then
 * get fixed version and variant bits. Parsing and printing share one 36-character layout, so text
 * read in either letter case prints back in upper case.
 */
#include "OrvelCore/Base/Uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace orvel {
namespace {

constexpr std::size_t canonicalLength = 36;

constexpr bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

Uuid Uuid::random() {
    Uuid uuid;
    if (RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1) {
        // Without a working random source no identifier can be trusted to be unique.
        throw std::runtime_error("the system's random source failed");
    }
    // Only the high bits are replaced: 0xAB here becomes 0x4B, and 122 of the 128 bits stay
    // random.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40); // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80); // RFC variant
    return uuid;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != canonicalLength) {
        return std::nullopt;
    }
    Uuid uuid;
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < canonicalLength;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        // Reading i + 1 stays in range because every group has an even number of digits: no pair
        // straddles a hyphen and the last starts at 34. The 32 digits fill exactly 16 bytes.
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        uuid.bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::uuidString() const {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(canonicalLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte indexes, not text indexes: 4 bytes make the first 8 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace orvel
