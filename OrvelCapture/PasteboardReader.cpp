/*
 * Turns the clipboard's current items into one draft. read() walks the items once, copying data
 * type by type, and passes the result through fitToBudget() if a size limit was exceeded. Plain
 * text, source address and image size are then worked out from the kept items, so they do not
 * describe data that was dropped. File URLs are gathered during the walk instead and survive the
 * trimming. The helpers at the top decode bytes written by other programs, so they expect broken
 * UTF-8, stray control characters and unescaped paths.
 */
#include "OrvelCapture/PasteboardReader.h"

#include "OrvelPlatform/Clipboard/Pasteboard.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Text.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <string>

namespace orvel {

namespace {

using namespace Text;

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view type) {
    return std::ranges::find(list, type) != list.end();
}

// The pointer refers into the item and is good only while its representations stay unchanged;
// nullptr when the type is absent.
const ClipRepresentation* firstOfType(const ClipItem& item, std::string_view type) {
    const auto found = std::ranges::find(item.representations, type, &ClipRepresentation::type);
    return found == item.representations.end() ? nullptr : &*found;
}

std::string textOf(ByteView bytes) {
    const std::string_view text = asText(bytes);
    return isValidUtf8(text) ? std::string(text) : repairUtf8(text);
}

// Firefox writes its source URL in UTF-16 (little-endian); other owners write UTF-8.
std::string sourceUrlText(ByteView bytes, bool mayBeUtf16) {
    // Latin letters in UTF-16 have a zero high byte, so "http" takes eight bytes, four of them
    // zero. An even length together with a zero byte therefore marks UTF-16, while a URL in UTF-8
    // holds no zero byte and goes to textOf().
    const bool utf16 = mayBeUtf16 && bytes.size() >= 2 && bytes.size() % 2 == 0 &&
                       std::ranges::find(bytes, std::uint8_t{0}) != bytes.end();
    if (!utf16) {
        return textOf(bytes);
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: the bytes 68 00 give 0x0068, the letter h.
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    // A leading byte order mark would stand before the scheme, so it is dropped.
    if (!units.empty() && units.front() == u'\xFEFF') {
        units.erase(units.begin());
    }
    return fromUtf16(units);
}

std::optional<Url> httpUrl(const std::string& text) {
    std::optional<Url> url = Url::parse(trimmedIncludingControls(text));
    // The prefix lets both http and https through; file addresses and browser-internal pages give
    // nullopt.
    if (url && url->scheme().starts_with("http")) {
        return url;
    }
    return std::nullopt;
}

// Some file managers put spaces or raw UTF-8 into their URI lists; escape what a URL
// cannot hold rather than lose the file.
std::optional<Url> fileUrl(ByteView bytes) {
    const std::string_view text = trimmedIncludingControls(asText(bytes));
    std::optional<Url> url = Url::parse(text);
    if (!url && text.starts_with("file:")) {
        url = Url::parse(Percent::encode(text, "/:@!$&'()*+,;=%?#~"));
    }
    if (url && url->isFileUrl()) {
        return url;
    }
    return std::nullopt;
}

} // namespace

std::optional<ClipDraft> PasteboardReader::read(const Pasteboard& pasteboard, const ClipSource& source,
                                                Date capturedAt, bool isScreenshot) const {
    const std::vector<Pasteboard::Item> listed = pasteboard.items();
    if (listed.empty()) {
        return std::nullopt;
    }
    // Bytes copied so far, summed over all items, since the clip limit covers the whole clip and
    // not one item.
    std::int64_t total = 0;
    bool oversized = false;
    std::vector<ClipItem> items;
    std::vector<Url> fileURLs;

    for (const Pasteboard::Item& entry : listed) {
        std::vector<std::string_view> types;
        for (const std::string& type : entry.types) {
            if (!contains(skippedTypes, type)) {
                types.push_back(type);
            }
        }
        const bool hasPng = std::ranges::find(types, PasteboardTypes::png) != types.end();
        ClipItem item;
        for (std::string_view type : types) {
            // PNG in the same item makes the TIFF redundant. This is decided from the offered
            // types, before any image data is read.
            if (hasPng && type == PasteboardTypes::tiff) {
                continue;
            }
            // Once the clip is sure to be trimmed, only budget types can survive: the
            // others are not read at all, which keeps a huge copy from being held whole.
            const bool trimming = oversized || total > maxClipBytes;
            if (trimming && !contains(budgetOrder, type)) {
                continue;
            }
            std::optional<Bytes> data = pasteboard.data(entry, type);
            if (!data) {
                continue;
            }
            // Done before the size check, so the draft still lists the file when its
            // representation is dropped.
            if (type == PasteboardTypes::fileURL) {
                if (std::optional<Url> url = fileUrl(*data)) {
                    fileURLs.push_back(std::move(*url));
                }
            }
            const auto size = static_cast<std::int64_t>(data->size());
            // One representation over its own limit also forces trimming of the whole clip. With
            // the defaults, a 45 MiB TIFF beside a short text drops the TIFF, and of the rest just
            // the types in budgetOrder stay.
            if (size > maxRepresentationBytes) {
                oversized = true;
                continue;
            }
            total += size;
            item.representations.push_back({std::string(type), std::move(*data)});
        }
        if (!item.representations.empty()) {
            items.push_back(std::move(item));
        }
    }
    if (items.empty()) {
        return std::nullopt;
    }
    if (total > maxClipBytes || oversized) {
        items = fitToBudget(items, maxClipBytes);
        if (items.empty()) {
            return std::nullopt;
        }
    }

    ClipDraft draft;
    draft.source = source;
    draft.capturedAt = capturedAt;
    draft.isScreenshot = isScreenshot;
    draft.fileURLs = std::move(fileURLs);
    // The first item with plain text supplies it; texts of later items are not joined on.
    for (const ClipItem& item : items) {
        if (const ClipRepresentation* text = firstOfType(item, PasteboardTypes::string)) {
            draft.plainText = textOf(text->data);
            break;
        }
    }
    // An address the caller already knows wins over the one the browser left.
    if (!draft.source.url) {
        draft.source.url = sourceURL(items);
    }
    if (const std::optional<ByteView> image = firstImageData(items)) {
        if (const std::optional<PixelSize> size = pixelSize(*image)) {
            draft.hints.pixelWidth = size->width;
            draft.hints.pixelHeight = size->height;
        }
    }
    // Moved last, because the steps above still read from items.
    draft.items = std::move(items);
    return draft;
}

// A representation that does not fit is passed over, and smaller ones after it still get their
// chance. With a limit of 10 and sizes of 4 for text, 8 for RTF and 5 for HTML, text and HTML are
// kept, 9 in all. Earlier items draw on the budget first.
std::vector<ClipItem> PasteboardReader::fitToBudget(const std::vector<ClipItem>& items, std::int64_t limit) {
    std::vector<ClipItem> kept;
    std::int64_t total = 0;
    for (const ClipItem& item : items) {
        ClipItem trimmed;
        for (std::string_view type : budgetOrder) {
            const ClipRepresentation* representation = firstOfType(item, type);
            if (!representation) {
                continue;
            }
            const auto size = static_cast<std::int64_t>(representation->data.size());
            if (total + size <= limit) {
                total += size;
                trimmed.representations.push_back(*representation);
            }
        }
        if (!trimmed.representations.empty()) {
            kept.push_back(std::move(trimmed));
        }
    }
    return kept;
}

std::optional<Url> PasteboardReader::sourceURL(std::span<const ClipItem> items) {
    struct Target {
        std::string_view type;
        bool mayBeUtf16;
    };
    constexpr std::array<Target, 3> targets = {{
        {PasteboardTypes::chromiumSourceURL, false},
        {chromiumSourceUrlTarget, false},
        {firefoxSourceUrlTarget, true},
    }};
    for (const ClipItem& item : items) {
        // An item's targets are tried in turn before the next item; a value that is no web address
        // falls through to the next target.
        for (const Target& target : targets) {
            if (const ClipRepresentation* representation = firstOfType(item, target.type)) {
                if (std::optional<Url> url =
                        httpUrl(sourceUrlText(representation->data, target.mayBeUtf16))) {
                    return url;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<ByteView> PasteboardReader::firstImageData(std::span<const ClipItem> items) {
    // Type is the outer loop, so a preferred type in a later item beats a lesser one in the first.
    // The view returned borrows from items.
    for (std::string_view type : PasteboardTypes::imageTypes) {
        for (const ClipItem& item : items) {
            if (const ClipRepresentation* representation = firstOfType(item, type)) {
                return ByteView(representation->data);
            }
        }
    }
    return std::nullopt;
}

std::optional<PasteboardReader::PixelSize> PasteboardReader::pixelSize(ByteView data) {
    if (data.empty()) {
        return std::nullopt;
    }
    // The array wraps the caller's bytes without copying them, so data must stay alive until the
    // function returns.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) {
        return std::nullopt;
    }
    return PixelSize{size.width(), size.height()};
}

} // namespace orvel
