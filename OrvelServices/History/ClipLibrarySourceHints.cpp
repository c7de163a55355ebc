// Source hints: a browser's report of a copy, paired with its clip by the hash of the text.

#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// The full plain text of a stored, unlocked clip: a report is paired by the hash of all of it,
// not of the shortened preview the row keeps.
std::optional<std::string> storedPlainText(const ClipStore& store, std::int64_t id) {
    // The preview serves as a quick test before the items are loaded; a failed read ends here too.
    auto preview = store.previewText(id);
    if (!preview || !*preview) {
        return std::nullopt; // no text at all: nothing to read further
    }
    auto items = store.items(id);
    if (!items) {
        return std::nullopt;
    }
    for (const ClipItem& item : *items) {
        if (auto text = ClipLibrary::plainText(item)) {
            return text;
        }
    }
    return std::nullopt;
}

} // namespace

// Hashes the bytes exactly as given. The callers here trim the text first, so surrounding
// whitespace does not spoil a pairing.
std::string ClipLibrary::sha256Hex(std::string_view text) {
    return Sha256::hexDigest(asBytes(text));
}

// Handles a report that arrives after its clip was stored, and returns true if it was paired at
// once. Otherwise the hint is held for matchPendingHash(), which covers the opposite order.
bool ClipLibrary::receive(SourceHint hint) {
    const Date now = clock_.now();
    // Stale hints are dropped as a new one comes in; one exactly hintMaxAge old is still kept.
    std::erase_if(pendingHints_,
                  [&](const SourceHint& held) { return now.secondsSince(held.copiedAt) > hintMaxAge; });

    // A failed lookup is treated like one without a match: the hint is held.
    auto candidates = store_->clipIDs(hint.copiedAt, hintPairingWindow);
    if (candidates) {
        for (const std::int64_t id : *candidates) {
            const auto text = storedPlainText(*store_, id);
            if (text && sha256Hex(Text::trimmed(*text)) == hint.textSHA256) {
                applyHint(hint, id);
                return true;
            }
        }
    }
    pendingHints_.push_back(std::move(hint));
    return false;
}

void ClipLibrary::matchPendingHint(const ClipHeader& header, const std::optional<std::string>& plainText) {
    // Leaving early spares the hash when no hint is waiting.
    if (!plainText || pendingHints_.empty()) {
        return;
    }
    matchPendingHash(header, sha256Hex(Text::trimmed(*plainText)));
}

void ClipLibrary::matchPendingHash(const ClipHeader& header, const std::string& textHash) {
    const auto found = std::ranges::find_if(pendingHints_, [&](const SourceHint& hint) {
        // The distance counts in both directions: a report 2 seconds before the clip's creation
        // and one 2 seconds after are equally near. The window's edge is included, and the
        // earliest held match wins.
        return hint.textSHA256 == textHash &&
               std::abs(hint.copiedAt.secondsSince(header.createdAt)) <= hintPairingWindow;
    });
    if (found == pendingHints_.end()) {
        return;
    }
    // The hint is moved out before erase() invalidates the iterator. Removing it also keeps one
    // report from being paired with a second clip.
    const SourceHint hint = std::move(*found);
    pendingHints_.erase(found);
    applyHint(hint, header.id);
}

void ClipLibrary::applyHint(const SourceHint& hint, std::int64_t id) {
    // hint and id are captured by value, so the write does not depend on the caller's local hint
    // staying alive.
    write(
        [hint, id](ClipStore& store) -> StoreResult<std::optional<ClipHeader>> {
            auto updated = store.updateSource(id, hint.url, hint.title);
            // A failed source update, or a hint without an icon, ends with the first result;
            // otherwise the metadata update's result is the one reported.
            if (!updated || !hint.faviconURL) {
                return updated;
            }
            return store.updateMetadata(
                id, [&](ClipMetadata& metadata) { metadata.faviconURL = hint.faviconURL; });
        },
        [this](StoreResult<std::optional<ClipHeader>> updated) {
            // An error is reported, a returned header replaces the listed one, and a success
            // without a header changes nothing in the list.
            if (!updated) {
                writeFailed("writing a page's details to a clip", updated.error());
            } else if (*updated) {
                replaceListed({std::move(**updated)});
            }
        });
}

} // namespace orvel
