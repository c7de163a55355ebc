/*
 * Turns stored clips into clipboard items and hands them to the pasteboard in a single write. In
 * mode original each clip becomes one item through originalItem(); in mode plainText all clips
 * shrink to one string item, built by plainText() from what textOf() finds. Both paths put the
 * own-write marker on the first item, and the acknowledge callback runs once the write has
 * returned.
 */
#include "OrvelPaste/PasteboardWriter.h"

#include "OrvelPaste/TIFFProvider.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Url.h"

#include <algorithm>

namespace orvel::PasteboardWriter {

namespace {

using PasteboardTypes::fileURL;
using PasteboardTypes::orvelMarker;
using PasteboardTypes::png;
using PasteboardTypes::tiff;

// The data is empty: the type's presence is the whole signal.
Pasteboard::Representation marker() {
    return {std::string(orvelMarker), Bytes{}};
}

// Stored representations keep their order, then come the derived TIFF and the marker. The two
// extra slots are for those: a first item holding text and PNG grows from 2 entries to 4.
Pasteboard::WriteItem originalItem(const ClipItem& item, bool first) {
    Pasteboard::WriteItem written;
    written.reserve(item.representations.size() + 2);
    for (const ClipRepresentation& representation : item.representations) {
        written.push_back({representation.type, representation.data});
    }
    const std::vector<std::string> types = item.types();
    const bool hasTiff = std::ranges::find(types, tiff) != types.end();
    if (!hasTiff) {
        if (const auto pngBytes = item.dataFor(png)) {
            // The provider gets its own copy of the PNG, since the conversion may run after the
            // ClipItem is gone.
            written.push_back({std::string(tiff), TIFFProvider(Bytes(pngBytes->begin(), pngBytes->end()))});
        }
    }
    if (first) {
        written.push_back(marker());
    }
    return written;
}

// The path of a file URL; nullopt for bytes that are not UTF-8, do not parse or
// name no file.
std::optional<std::string> filePath(ByteView bytes) {
    const std::string_view text = asText(bytes);
    if (!Text::isValidUtf8(text)) {
        return std::nullopt;
    }
    const auto url = Url::parse(text);
    if (!url || !url->isFileUrl()) {
        return std::nullopt;
    }
    std::string path = url->filePath();
    if (path.empty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> utf8(ByteView bytes) {
    const std::string_view text = asText(bytes);
    if (!Text::isValidUtf8(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> textOf(const ClipItem& item) {
    if (const auto bytes = item.dataFor(fileURL)) {
        // A file URL that yields no path is no dead end: the search goes on with the plain text.
        if (auto path = filePath(*bytes)) {
            return path;
        }
    }
    // Text that is not UTF-8 ends the search: the URL is not a stand-in for broken text.
    if (const auto bytes = item.dataFor(PasteboardTypes::string)) {
        return utf8(*bytes);
    }
    if (const auto bytes = item.dataFor(PasteboardTypes::url)) {
        return utf8(*bytes);
    }
    return std::nullopt;
}

} // namespace

std::string_view rawValue(Mode mode) {
    switch (mode) {
    case Mode::original: return "original";
    case Mode::plainText: return "plainText";
    }
    return {};
}

Pasteboard::ChangeCount write(const std::vector<ClipItem>& items, Mode mode, Pasteboard& pasteboard,
                              const Acknowledge& acknowledge) {
    std::vector<Pasteboard::WriteItem> written;
    if (mode == Mode::plainText) {
        const std::string text = plainText(items).value_or(std::string());
        written.push_back(
            {{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}, marker()});
    } else {
        written.reserve(items.size());
        for (std::size_t index = 0; index < items.size(); ++index) {
            written.push_back(originalItem(items[index], index == 0));
        }
    }
    const Pasteboard::ChangeCount count = pasteboard.write(std::move(written));
    // An empty callback has to be skipped, as calling an empty std::function throws.
    if (acknowledge) {
        acknowledge();
    }
    return count;
}

std::optional<std::string> plainText(const std::vector<ClipItem>& items) {
    std::optional<std::string> joined;
    for (const ClipItem& item : items) {
        auto text = textOf(item);
        if (!text) {
            continue;
        }
        // Tests whether a text came before, not whether it was empty: "a", no text, "b" gives
        // "a\nb", while "" and "b" give "\nb".
        if (joined) {
            *joined += '\n';
            *joined += *text;
        } else {
            joined = std::move(text);
        }
    }
    return joined;
}

} // namespace orvel::PasteboardWriter
