/*
 * Builds, compares and hashes clip headers, and tells whether a clip holds more text than its
 * title shows. The search key is kept as raw bytes and becomes text again only when asked for.
 * Equality and the hash read those bytes directly and cover the same fields, which must stay in
 * step.
 */
#include "OrvelCore/Model/ClipHeader.h"

#include "OrvelCore/Model/ModelValues.h"
#include "OrvelCore/Base/Text.h"

namespace orvel {

ClipHeader::ClipHeader(std::int64_t id, ClipKind kind, std::string title, std::string_view searchKey,
                       ClipSource source, Date createdAt, Date lastUsedAt, std::int64_t copyCount, bool isPinned,
                       std::optional<double> pinnedOrder, bool isProtected, std::int64_t byteSize,
                       ClipMetadata metadata, std::optional<std::string> previewAsset, bool isLocked,
                       std::optional<Date> expiresAt, std::vector<std::int64_t> collectionIDs)
    : id(id), kind(kind), isPinned(isPinned), isProtected(isProtected), isLocked(isLocked), title(std::move(title)),
      source(std::move(source)), createdAt(createdAt), lastUsedAt(lastUsedAt), copyCount(copyCount),
      pinnedOrder(pinnedOrder), byteSize(byteSize), metadata(std::move(metadata)),
      previewAsset(std::move(previewAsset)), expiresAt(expiresAt), collectionIDs(std::move(collectionIDs)) {
    // Here searchKey is the parameter, which hides the method of that name.
    setSearchKey(searchKey);
}

// Builds a new string on each call. Bytes that are not valid UTF-8 are repaired only in this copy,
// so the result can differ from what was set.
std::string ClipHeader::searchKey() const { return Text::repairUtf8(asText(searchBytes_)); }

void ClipHeader::setSearchKey(std::string_view key) {
    const auto bytes = asBytes(key);
    searchBytes_.assign(bytes.begin(), bytes.end());
}

// Leaves this header untouched; passing nullopt clears the excerpt in the copy.
ClipHeader ClipHeader::withExcerpt(std::optional<std::string> newExcerpt) const {
    ClipHeader copy = *this;
    copy.excerpt = std::move(newExcerpt);
    return copy;
}

bool ClipHeader::hasMoreText() const {
    if (kind != ClipKind::text && kind != ClipKind::code)
        return false;
    if (isLocked)
        return false;
    if (metadata.lineCount && *metadata.lineCount > 1)
        return true;
    // One extra character is tolerated: with a 10-character title, a count of 11 gives false and
    // 12 gives true. A missing count acts as 0 and gives false.
    const auto titleCharacters = static_cast<std::int64_t>(Text::characterCount(title));
    return titleCharacters + 1 < metadata.characterCount.value_or(0);
}

bool operator==(const ClipHeader& a, const ClipHeader& b) {
    using ModelValues::same;
    // Titles, preview assets and excerpts go through same(), whereas search keys must match byte
    // for byte.
    return a.id == b.id && a.kind == b.kind && same(a.title, b.title) && a.searchBytes_ == b.searchBytes_
        && a.source == b.source && a.createdAt == b.createdAt && a.lastUsedAt == b.lastUsedAt
        && a.copyCount == b.copyCount && a.isPinned == b.isPinned && a.pinnedOrder == b.pinnedOrder
        && a.isProtected == b.isProtected && a.byteSize == b.byteSize && a.metadata == b.metadata
        && same(a.previewAsset, b.previewAsset) && a.isLocked == b.isLocked && a.expiresAt == b.expiresAt
        && a.collectionIDs == b.collectionIDs && same(a.excerpt, b.excerpt);
}

} // namespace orvel

std::size_t std::hash<orvel::ClipHeader>::operator()(const orvel::ClipHeader& h) const {
    return orvel::ModelValues::hashAll(h.id, h.kind, h.title, h.searchBytes(), h.source, h.createdAt, h.lastUsedAt,
                                       h.copyCount, h.isPinned, h.pinnedOrder, h.isProtected, h.byteSize,
                                       h.metadata, h.previewAsset, h.isLocked, h.expiresAt, h.collectionIDs,
                                       h.excerpt);
}
