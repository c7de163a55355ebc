#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Devector.h"
#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelCore/Model/ClipSource.h"
#include "OrvelCore/Base/Date.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// A stored clip as it is listed, searched and shown: everything except its representations.
// Its identity is `id`; equality compares every field.
class ClipHeader {
public:
    ClipHeader() = default;
    // The key is stored exactly as given (no folding, normalising or trimming), as UTF-8 bytes.
    ClipHeader(std::int64_t id, ClipKind kind, std::string title, std::string_view searchKey, ClipSource source,
               Date createdAt, Date lastUsedAt, std::int64_t copyCount, bool isPinned,
               std::optional<double> pinnedOrder, bool isProtected, std::int64_t byteSize, ClipMetadata metadata,
               std::optional<std::string> previewAsset, bool isLocked, std::optional<Date> expiresAt,
               std::vector<std::int64_t> collectionIDs);

    // A loaded history holds one header per clip, so the layout is kept tight: the flags share
    // a word with the kind, and a preview image (only images and screenshots have one) is held
    // indirectly.
    std::int64_t id = 0;
    ClipKind kind = ClipKind::text;
    bool isPinned = false;
    bool isProtected = false;
    bool isLocked = false;
    std::string title;
    ClipSource source;
    Date createdAt;
    Date lastUsedAt;
    std::int64_t copyCount = 0;
    std::optional<double> pinnedOrder;
    std::int64_t byteSize = 0;
    ClipMetadata metadata;
    IndirectOptional<std::string> previewAsset;
    std::optional<Date> expiresAt;
    std::vector<std::int64_t> collectionIDs;
    std::optional<std::string> excerpt;  // only through withExcerpt(); the constructor leaves it absent

    // The search key's UTF-8 bytes, contiguous, built once; the ranker scans these directly.
    const Bytes& searchBytes() const { return searchBytes_; }
    // Decodes the bytes anew on every call (ill-formed sequences become U+FFFD): not for hot paths.
    std::string searchKey() const;
    void setSearchKey(std::string_view key);

    // A copy with the excerpt replaced (nullopt clears it).
    ClipHeader withExcerpt(std::optional<std::string> excerpt) const;

    // Whether the clip holds more text than its title shows.
    bool hasMoreText() const;

    friend bool operator==(const ClipHeader& a, const ClipHeader& b);

private:
    Bytes searchBytes_;
};

// A loaded history's list, newest first: a capture or an import adds near its front, which in a
// std::vector would move every header behind it (tens of megabytes at 100,000 clips).
using ClipHeaderList = Devector<ClipHeader>;

} // namespace orvel

template <>
struct std::hash<orvel::ClipHeader> {
    std::size_t operator()(const orvel::ClipHeader& header) const;
};
