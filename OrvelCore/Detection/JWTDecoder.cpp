/*
 * Splits a token into its three dot-separated pieces, decodes the first two from base64url and
 * turns them into readable text with their dates. Checks run from cheap to costly: length, number
 * of dots, permitted bytes, base64, then JSON. A failed check gives an empty result, so a caller
 * gets a complete value or none. The third piece is checked for permitted bytes and otherwise
 * ignored.
 */
#include "OrvelCore/Detection/JWTDecoder.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Detection/JSONFormatting.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <array>
#include <string>

namespace orvel::JWTDecoder {
namespace {

bool isTokenByte(char c) {
    return Ascii::isUpper(c) || Ascii::isLower(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// UTF-8 is repaired first because the result is shown as text. If the JSON cannot be reformatted,
// the repaired text itself is returned.
std::string prettyText(const Bytes& bytes) {
    std::string text = Text::repairUtf8(asText(bytes));
    if (auto pretty = TextTransform::reformatJSON(text, "  ")) {
        return std::move(*pretty);
    }
    return text;
}

} // namespace

std::optional<Bytes> decodePiece(std::string_view piece) {
    // One left-over character carries 6 bits, too few for a byte.
    if (piece.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string standard(piece);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // Two left-over characters hold 12 bits for one byte, leaving 4 unused; three hold 18 for two
    // bytes, leaving 2. "QR" ends in R, value 17, which is masked to 16, Q; the padded "QQ==" then
    // decodes to the letter A.
    if (const std::size_t r = standard.size() % 4; r != 0) {
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::size_t value = alphabet.find(standard.back());
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        // The strict decoder wants the unused bits zero; token encoders leave them so anyway.
        standard.back() = alphabet[value & (r == 2 ? ~std::size_t{15} : ~std::size_t{3})];
        standard.append(4 - r, '=');
    }
    return Base64::decode(standard);
}

std::optional<DecodedJWT> decode(std::string_view text, Date now) {
    std::string_view token = Text::trimmed(text);
    // The prefix is 7 characters long, and further spaces or tabs after it are dropped too. The
    // empty and length tests below therefore apply to the bare token.
    if (Ascii::startsWithCaseless(token, "bearer ")) {
        token = Text::trimmedSpacesAndTabs(token.substr(Text::byteOffsetOfCharacter(token, 7)));
    }
    if (token.empty() || token.size() > tokenByteLimit) {
        return std::nullopt;
    }
    // Exactly two dots are required: a missing second dot and a third one both refuse the text.
    const std::size_t firstDot = token.find('.');
    const std::size_t secondDot = firstDot == std::string_view::npos ? firstDot : token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view headerPiece = token.substr(0, firstDot);
    const std::string_view payloadPiece = token.substr(firstDot + 1, secondDot - firstDot - 1);
    const std::string_view signaturePiece = token.substr(secondDot + 1);
    // The signature is left out of this test, so a token that ends in its second dot is still
    // opened.
    if (headerPiece.empty() || payloadPiece.empty()) {
        return std::nullopt;
    }
    for (const std::string_view piece : {headerPiece, payloadPiece, signaturePiece}) {
        for (const char c : piece) {
            if (!isTokenByte(c)) {
                return std::nullopt;
            }
        }
    }
    const auto header = decodePiece(headerPiece);
    const auto payload = decodePiece(payloadPiece);
    if (!header || !payload || !StrictJSON::accepts(asText(*header), StrictJSON::TopLevel::object)) {
        return std::nullopt;
    }
    // The order here fixes the result positions read below: 0 is the expiry, 1 the time of issue.
    constexpr std::array<std::string_view, 2> dateMembers = {"exp", "iat"};
    const auto dates = StrictJSON::topLevelNumbers(asText(*payload), dateMembers);
    if (!dates) {
        return std::nullopt;
    }
    const auto dateOf = [](std::optional<double> seconds) -> std::optional<Date> {
        if (!seconds) {
            return std::nullopt;
        }
        return Date::fromUnixSeconds(*seconds);
    };

    DecodedJWT decoded;
    decoded.header = prettyText(*header);
    decoded.payload = prettyText(*payload);
    decoded.expiresAt = dateOf((*dates)[0]);
    decoded.issuedAt = dateOf((*dates)[1]);
    // A token that expires exactly at `now` counts as expired; one without an expiry does not.
    decoded.isExpired = decoded.expiresAt && *decoded.expiresAt <= now;
    return decoded;
}

} // namespace orvel::JWTDecoder
