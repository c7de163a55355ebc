/*
 * Turns pasteboard representations into text, file URLs and image bytes, and rebuilds items from
 * flat rows. The text search works through the 8-bit and UTF-16 decoders here and falls back to
 * the RTF reader. What does not decode is passed over and the search goes on. Functions keep no
 * state between calls.
 */
#include "OrvelTransfer/DraftBuilder.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Model/PasteboardTypes.h"

#include <unordered_set>

namespace orvel::DraftBuilder {

const std::array<std::string_view, 4> plainTextTypes = {PasteboardTypes::string, "public.plain-text",
                                                        "NSStringPboardType", "public.text"};
const std::array<std::string_view, 2> utf16TextTypes = {"public.utf16-plain-text",
                                                        "public.utf16-external-plain-text"};

std::string decodeText(ByteView bytes) {
    // Some writers store the terminating zero with the text: "abc" followed by two zero bytes
    // becomes "abc".
    while (!bytes.empty() && bytes.back() == 0)
        bytes = bytes.first(bytes.size() - 1);
    return Text::repairUtf8(asText(bytes));
}

std::optional<std::string> decodeUtf16(ByteView bytes) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    bool bigEndian = false;
    // The mark is consumed, not kept as text: FE FF 00 41 gives "A", and so does 41 00 without a
    // mark.
    if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
        bigEndian = bytes[0] == 0xFE;
        bytes = bytes.subspan(2);
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        units.push_back(bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                                  : static_cast<char16_t>((bytes[i + 1] << 8) | bytes[i]));
    // A high surrogate must be followed directly by a low one. The extra step past the low half
    // keeps it from being taken for an unpaired one.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return Text::fromUtf16(units);
}

// The item loop is the outer one, so UTF-16 text in the first item wins over 8-bit text in the
// second. RTF waits for a second pass, after every item has been tried for plain text.
std::optional<std::string> plainText(std::span<const ClipItem> items) {
    for (const auto& item : items) {
        for (const auto type : plainTextTypes)
            if (const auto data = item.dataFor(type))
                return decodeText(*data);
        for (const auto type : utf16TextTypes)
            if (const auto data = item.dataFor(type))
                if (auto text = decodeUtf16(*data))
                    return text;
    }
    for (const auto& item : items)
        if (const auto data = item.dataFor(PasteboardTypes::rtf))
            if (auto text = rtfText(*data); text && !text->empty())
                return text;
    return std::nullopt;
}

std::vector<Url> fileURLs(std::span<const ClipItem> items) {
    std::vector<Url> urls;
    for (const auto& item : items)
        for (const auto& representation : item.representations) {
            if (representation.type != PasteboardTypes::fileURL)
                continue;
            const std::string text = decodeText(representation.data);
            if (auto url = Url::parse(Text::trimmedIncludingControls(text)); url && url->isFileUrl())
                urls.push_back(std::move(*url));
        }
    return urls;
}

// Here the type loop is the outer one: a preferred type in the last item beats a less preferred
// one in the first.
std::optional<ByteView> firstImageData(std::span<const ClipItem> items) {
    for (const auto type : PasteboardTypes::imageTypes)
        for (const auto& item : items)
            if (const auto data = item.dataFor(type))
                return data;
    return std::nullopt;
}

std::vector<ClipItem> items(std::vector<Row> rows) {
    std::vector<ClipItem> out;
    ClipItem current;
    std::unordered_set<std::string> types;
    for (auto& row : rows) {
        // Rows of types A, B, A, C become two items, {A, B} and {A, C}. Row order therefore
        // carries the grouping and must not be changed beforehand.
        if (types.contains(row.type)) {
            out.push_back(std::move(current));
            current = {};
            types.clear();
        }
        // The set takes its copy of the type before the next line moves the string away.
        types.insert(row.type);
        current.representations.push_back({std::move(row.type), std::move(row.data)});
    }
    if (!current.representations.empty())
        out.push_back(std::move(current));
    return out;
}

} // namespace orvel::DraftBuilder
