/*
 * Recognises image formats by their leading bytes and reads the dimensions out of the headers. The
 * size lookup picks one parser per signature; each parser checks the length before it reads and
 * hands its raw numbers to one shared range check. Formats with chained parts, such as JPEG
 * segments and HEIF boxes, are walked by their length fields until the dimensions turn up. A
 * truncated or malformed header gives no size.
 */
#include "OrvelTransfer/DraftBuilder.h"

#include "OrvelCore/Model/PasteboardTypes.h"

#include <algorithm>
#include <cstring>

// Pixel sizes from image headers alone: enough of each format to find its dimensions.
namespace orvel::DraftBuilder {
namespace {

// These readers do no bounds check; the caller makes sure that all the bytes from the offset on
// are there.
std::uint32_t be16(ByteView b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t le16(ByteView b, std::size_t at) { return (std::uint32_t{b[at + 1]} << 8) | b[at]; }
std::uint32_t be32(ByteView b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le32(ByteView b, std::size_t at) { return (le16(b, at + 2) << 16) | le16(b, at); }
std::uint32_t le24(ByteView b, std::size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16); }

bool startsWith(ByteView b, std::string_view prefix) {
    return b.size() >= prefix.size() && std::memcmp(b.data(), prefix.data(), prefix.size()) == 0;
}
bool hasAt(ByteView b, std::size_t at, std::string_view text) {
    return b.size() >= at + text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// PixelSize holds ints, so zero and values above 0x7FFFFFFF are refused before the casts.
std::optional<PixelSize> sized(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return std::nullopt;
    return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

// After the 8-byte signature come a 4-byte chunk length and the chunk type at 12, so IHDR's width
// lies at 16 and its height at 20, ending at byte 24.
std::optional<PixelSize> png(ByteView b) {
    if (b.size() < 24 || !hasAt(b, 12, "IHDR"))
        return std::nullopt;
    return sized(be32(b, 16), be32(b, 20));
}

std::optional<PixelSize> gif(ByteView b) {
    if (b.size() < 10)
        return std::nullopt;
    return sized(le16(b, 6), le16(b, 8));
}

// Walks the segments from just after the two-byte start marker. Each step needs four bytes, the
// marker and the length, which the loop condition guarantees.
std::optional<PixelSize> jpeg(ByteView b) {
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length field after them, so only their two bytes are
        // passed.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt; // end of image or start of scan before any frame header
        const std::uint32_t length = be16(b, at + 2);
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditions).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size())
                return std::nullopt;
            // In a frame header the marker, length and one precision byte take five bytes; the
            // height comes first at 5, then the width at 7.
            return sized(be16(b, at + 7), be16(b, at + 5));
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 20.
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PixelSize> tiff(ByteView b) {
    if (b.size() < 8)
        return std::nullopt;
    // The first byte names the byte order, "II" for little-endian and "MM" for big-endian, and
    // every later field follows it.
    const bool little = b[0] == 'I';
    const auto u16 = [&](std::size_t at) { return little ? le16(b, at) : be16(b, at); };
    const auto u32 = [&](std::size_t at) { return little ? le32(b, at) : be32(b, at); };
    const std::size_t ifd = u32(4);
    if (ifd + 2 > b.size())
        return std::nullopt;
    const std::size_t count = u16(ifd);
    std::optional<std::uint32_t> width, height;
    for (std::size_t i = 0; i < count; ++i) {
        // The directory is a 2-byte count and then 12-byte entries: tag, type, value count, value.
        // A directory cut short ends the loop, and dimensions found so far still count.
        const std::size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > b.size())
            break;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        // A 16-bit value fills only the first two bytes of its 4-byte field. In big-endian files
        // 100 is stored as 00 64 00 00, which read as 32 bits would be 6553600. Other types give
        // 0, which the range check refuses.
        const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        if (tag == 256)
            width = value;
        else if (tag == 257)
            height = value;
    }
    if (!width || !height)
        return std::nullopt;
    return sized(*width, *height);
}

std::optional<PixelSize> webp(ByteView b) {
    // Lossy data: 9D 01 2A is the key frame's start code, and the upper two bits of each 16-bit
    // size are a scaling hint, so they are masked off.
    if (hasAt(b, 12, "VP8 ") && b.size() >= 30 && b[23] == 0x9D && b[24] == 0x01 && b[25] == 0x2A)
        return sized(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
    if (hasAt(b, 12, "VP8L") && b.size() >= 25 && b[20] == 0x2F) {
        // Lossless data packs width and height, each less one, into 14 bits apiece: a width of 640
        // is stored as 639.
        const std::uint32_t bits = le32(b, 21);
        return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    // The extended header stores the canvas size, also less one, as two 24-bit numbers.
    if (hasAt(b, 12, "VP8X") && b.size() >= 30)
        return sized(le24(b, 24) + 1, le24(b, 27) + 1);
    return std::nullopt;
}

// ISO base media boxes inside [begin, end): calls visit(type, payloadBegin, payloadEnd).
template <class Visit> void boxes(ByteView b, std::size_t begin, std::size_t end, Visit visit) {
    std::size_t at = begin;
    while (at + 8 <= end) {
        std::uint64_t size = be32(b, at);
        std::size_t header = 8;
        // Size 1 means that a 64-bit size follows the type, making the header 16 bytes; size 0
        // means that the box runs to the end of its parent.
        if (size == 1) {
            if (at + 16 > end)
                return;
            size = (std::uint64_t{be32(b, at + 8)} << 32) | be32(b, at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size below the header's could keep the walk from advancing, and one beyond the parent
        // would read past it. Subtracting from end avoids the overflow that adding a huge size
        // could cause.
        if (size < header || size > end - at)
            return;
        visit(std::string_view(reinterpret_cast<const char*>(b.data() + at + 4), 4), at + header,
              at + static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
    }
}

// The largest "ispe" (image spatial extent) property: the full image beside its thumbnails and tiles.
std::optional<PixelSize> heif(ByteView b) {
    std::optional<PixelSize> best;
    boxes(b, 0, b.size(), [&](std::string_view type, std::size_t begin, std::size_t end) {
        // "meta" and "ispe" begin with four bytes of version and flags, which are stepped over;
        // "iprp" and "ipco" hold their child boxes directly.
        if (type != "meta" || begin + 4 > end)
            return;
        boxes(b, begin + 4, end, [&](std::string_view type, std::size_t begin, std::size_t end) {
            if (type != "iprp")
                return;
            boxes(b, begin, end, [&](std::string_view type, std::size_t begin, std::size_t end) {
                if (type != "ipco")
                    return;
                boxes(b, begin, end, [&](std::string_view type, std::size_t begin, std::size_t end) {
                    if (type != "ispe" || begin + 12 > end)
                        return;
                    const auto size = sized(be32(b, begin + 4), be32(b, begin + 8));
                    // The areas are multiplied in 64 bits because two large ints would overflow.
                    // Of equal areas the first stays.
                    if (size && (!best || std::int64_t{size->width} * size->height >
                                              std::int64_t{best->width} * best->height))
                        best = size;
                });
            });
        });
    });
    return best;
}

} // namespace

std::optional<std::string_view> imageType(ByteView bytes) {
    const ByteView head = bytes.first(std::min<std::size_t>(bytes.size(), 12));
    if (startsWith(head, "\x89PNG"))
        return PasteboardTypes::png;
    if (startsWith(head, "\xFF\xD8\xFF"))
        return PasteboardTypes::jpeg;
    // The explicit length 4 is needed because these signatures hold a zero byte, at which a plain
    // literal would end.
    if (startsWith(head, std::string_view("II*\0", 4)) || startsWith(head, std::string_view("MM\0*", 4)))
        return PasteboardTypes::tiff;
    if (startsWith(head, "GIF8"))
        return "com.compuserve.gif";
    // The shorter signatures were compared above, so only the brand at offset 8 needs the full 12
    // bytes.
    if (head.size() < 12)
        return std::nullopt;
    if (hasAt(head, 8, "heic") || hasAt(head, 8, "mif1"))
        return PasteboardTypes::heic;
    return std::nullopt;
}

std::optional<PixelSize> pixelSize(ByteView bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n"))
        return png(bytes);
    if (startsWith(bytes, "\xFF\xD8"))
        return jpeg(bytes);
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
        return gif(bytes);
    if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4)))
        return tiff(bytes);
    if (startsWith(bytes, "RIFF") && hasAt(bytes, 8, "WEBP"))
        return webp(bytes);
    if (hasAt(bytes, 4, "ftyp"))
        return heif(bytes);
    return std::nullopt;
}

} // namespace orvel::DraftBuilder
