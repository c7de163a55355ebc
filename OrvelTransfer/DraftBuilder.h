#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Model/ClipItem.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Derives the parts of a draft from pasteboard data read back from an archive or another
// manager's database. Pure; nothing here fails loudly: what does not decode is absent.
namespace orvel::DraftBuilder {

// The 8-bit plain-text types, in the order they are tried.
extern const std::array<std::string_view, 4> plainTextTypes;
// The UTF-16 plain-text types, tried after them within one item.
extern const std::array<std::string_view, 2> utf16TextTypes;

// UTF-8 with trailing zero bytes dropped and invalid sequences replaced by U+FFFD.
std::string decodeText(ByteView bytes);
// UTF-16 in the byte order its byte-order mark names, little-endian without one; nullopt for
// an odd length or an unpaired surrogate.
std::optional<std::string> decodeUtf16(ByteView bytes);
// The text of an RTF document (paragraphs as line feeds); nullopt when it is not RTF.
std::optional<std::string> rtfText(ByteView bytes);

// Plain text of any item first (8-bit types before UTF-16 ones), then the first non-empty RTF.
std::optional<std::string> plainText(std::span<const ClipItem> items);
// Every "public.file-url" representation that holds a file URL, in order.
std::vector<Url> fileURLs(std::span<const ClipItem> items);
// The most preferred image type present in any item; the first item holding it wins.
// The view points into the items.
std::optional<ByteView> firstImageData(std::span<const ClipItem> items);

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// From the header alone (PNG, JPEG, GIF, TIFF, WebP, HEIC); the pixels are never decoded.
std::optional<PixelSize> pixelSize(ByteView bytes);
// The image type identifier that the signature names (PNG, JPEG, TIFF, GIF, HEIC).
std::optional<std::string_view> imageType(ByteView bytes);

struct Row {
    std::string type;
    Bytes data;
};
// Groups flat rows into items: a type already present in the current item starts the next one.
std::vector<ClipItem> items(std::vector<Row> rows);

} // namespace orvel::DraftBuilder
