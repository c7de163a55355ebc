#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/ClipSource.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Url.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvel {

class Pasteboard;

// Copies the clipboard's contents into a draft once the privacy gate has allowed the
// change: every representation of every item, within a byte budget per clip and per
// representation. Main thread (the pasteboard's); holds no state.
class PasteboardReader {
public:
    static constexpr std::int64_t defaultMaxClipBytes = 52428800;           // 50 MiB
    static constexpr std::int64_t defaultMaxRepresentationBytes = 41943040; // 40 MiB

    // File-promise and file-manager types: never copied.
    static constexpr std::array<std::string_view, 8> skippedTypes = {
        "com.apple.pasteboard.promised-file-url",
        "com.apple.pasteboard.promised-file-content-type",
        "com.apple.pasteboard.promised-suggested-file-name",
        "com.apple.NSFilePromiseItemMetaData",
        "com.apple.pasteboard.NSFilePromiseID",
        "NSPromiseContentsPboardType",
        "Apple files promise pasteboard type",
        "com.apple.finder.node",
    };

    // What survives trimming, highest priority first.
    static constexpr std::array<std::string_view, 9> budgetOrder = {
        "public.file-url", "public.url",  "public.utf8-plain-text",
        "public.rtf",      "public.html", "public.png",
        "public.jpeg",     "public.heic", "public.tiff",
    };

    // Targets browsers put the copied page's address in: Chromium's (UTF-8) and Firefox's
    // (UTF-16 little-endian), besides the identifier Chromium uses elsewhere.
    static constexpr std::string_view chromiumSourceUrlTarget = "chromium/x-source-url";
    static constexpr std::string_view firefoxSourceUrlTarget = "text/x-moz-url-priv";

    std::int64_t maxClipBytes = defaultMaxClipBytes;
    std::int64_t maxRepresentationBytes = defaultMaxRepresentationBytes;

    // nullopt when nothing is worth keeping. plainText comes from the kept plain-text
    // representation, so it obeys the same limits: a copy too large to keep is never
    // carried whole in the draft.
    std::optional<ClipDraft> read(const Pasteboard& pasteboard, const ClipSource& source, Date capturedAt,
                                  bool isScreenshot) const;

    // Keeps, per item, the first representation of each budgetOrder type while the running
    // total over all items stays within the limit; items left empty are dropped.
    static std::vector<ClipItem> fitToBudget(const std::vector<ClipItem>& items, std::int64_t limit);
    // The page a copy came from: the first item's browser source URL with an http(s) scheme.
    static std::optional<Url> sourceURL(std::span<const ClipItem> items);
    // The data of the first image type (in imageTypes order) that any item has.
    static std::optional<ByteView> firstImageData(std::span<const ClipItem> items);

    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    // Reads only the image's header; nullopt for data that is no image it knows.
    // Safe on any thread.
    static std::optional<PixelSize> pixelSize(ByteView data);
};

} // namespace orvel
