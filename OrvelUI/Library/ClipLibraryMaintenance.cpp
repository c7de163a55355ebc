// Source hints, maintenance and clearing.

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/Library/ClipLibrary.h"
#include "OrvelUI/Library/ClipLibraryWrite.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {
namespace {

constexpr double secondsPerDay = 86'400;

// The full plain text of a stored, unlocked clip: a report is paired by the hash of all of it,
// not of the shortened preview the row keeps.
std::optional<std::string> storedPlainText(const ClipStore& store, std::int64_t id) {
    // The first test catches a failed read, the second a clip without text. Both end here, before
    // the items are loaded.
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

// Hints are compared with the digest of trimmed text, so the callers here trim before hashing.
std::string ClipLibrary::sha256Hex(std::string_view text) {
    return Sha256::hexDigest(asBytes(text));
}

// A hint may come before or after its clip. Stored clips from around hint.copiedAt are tried
// first, and true means one of them was handed to applyHint. Otherwise the hint is held, and
// matchPendingHash can pair it with a clip later.
bool ClipLibrary::receive(SourceHint hint) {
    const Date now = clock_.now();
    // Age is checked only when a new hint comes in, so an old one can stay held until then.
    std::erase_if(pendingHints_,
                  [&](const SourceHint& held) { return now.secondsSince(held.copiedAt) > hintMaxAge; });

    // A failed lookup is treated like an empty one: the hint is kept for later rather than lost.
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
    if (!plainText || pendingHints_.empty()) {
        return;
    }
    matchPendingHash(header, sha256Hex(Text::trimmed(*plainText)));
}

void ClipLibrary::matchPendingHash(const ClipHeader& header, const std::string& textHash) {
    // The time gap is taken as an absolute value because the hint may be dated before or after the
    // clip. Of several hints that fit, the one held longest wins.
    const auto found = std::ranges::find_if(pendingHints_, [&](const SourceHint& hint) {
        return hint.textSHA256 == textHash &&
               std::abs(hint.copiedAt.secondsSince(header.createdAt)) <= hintPairingWindow;
    });
    if (found == pendingHints_.end()) {
        return;
    }
    // Moved out before the erase, which destroys the element and invalidates found.
    const SourceHint hint = std::move(*found);
    pendingHints_.erase(found);
    applyHint(hint, header.id);
}

void ClipLibrary::applyHint(const SourceHint& hint, std::int64_t id) {
    write(
        [hint, id](ClipStore& store) -> StoreResult<std::optional<ClipHeader>> {
            auto updated = store.updateSource(id, hint.url, hint.title);
            // An error, or a hint without a favicon, ends with the result of the first update.
            // Otherwise the second update's result is returned, so the list gets the later state.
            if (!updated || !hint.faviconURL) {
                return updated;
            }
            return store.updateMetadata(
                id, [&](ClipMetadata& metadata) { metadata.faviconURL = hint.faviconURL; });
        },
        [this](StoreResult<std::optional<ClipHeader>> updated) {
            // Three outcomes: an error is reported, a header replaces the listed one, and an empty
            // optional changes nothing.
            if (!updated) {
                writeFailed("writing a page's details to a clip", updated.error());
            } else if (*updated) {
                replaceListed({std::move(**updated)});
            }
        });
}

// Runs three deletions and a cleanup in one write. A step that fails does not stop the later ones,
// and the ids already removed still reach the list.
void ClipLibrary::maintain(RetentionPolicy policy, std::int64_t trashDays) {
    struct Maintained {
        std::vector<std::int64_t> removed;
        std::optional<StoreError> failure;
    };
    // A local reference lets the write capture the clock without capturing this; the clock has to
    // outlive the write.
    const Clock& clock = clock_;
    write(
        [policy, trashDays, &clock](ClipStore& store) {
            Maintained done;
            auto note = [&](const StoreError& error, std::string_view step) {
                libraryLog.error("{} failed: {}", step, error.description());
                done.failure = error;
            };
            if (auto retained = store.applyRetention(policy, clock.now())) {
                done.removed = std::move(*retained);
            } else {
                note(retained.error(), "applying the retention policy");
            }
            if (auto expired = store.removeExpired(clock.now())) {
                done.removed.insert(done.removed.end(), expired->begin(), expired->end());
            } else {
                note(expired.error(), "removing expired clips");
            }
            // With trashDays at 30 the cutoff is 2,592,000 seconds before now; with 0 it is now.
            const Date trashedBefore =
                clock.now().addingSeconds(-static_cast<double>(trashDays) * secondsPerDay);
            if (auto emptied = store.emptyTrash(trashedBefore); !emptied) {
                note(emptied.error(), "emptying old trash");
            }
            // Files of inserts a crash interrupted, whatever the steps above deleted or not.
            store.collectOrphanedAssets();
            return done;
        },
        [this](Maintained done) {
            if (!done.removed.empty()) {
                removeHeaders(done.removed);
                bumpRevision();
            }
            if (done.failure) {
                load(); // already logged step by step
            }
        });
}

void ClipLibrary::removeExpired() {
    const Clock& clock = clock_;
    write([&clock](ClipStore& store) { return store.removeExpired(clock.now()); },
          [this](StoreResult<std::vector<std::int64_t>> removed) {
              if (!removed) {
                  writeFailed("removing expired clips", removed.error());
              } else if (!removed->empty()) {
                  removeHeaders(*removed);
                  bumpRevision();
              }
          });
}

void ClipLibrary::clearHistory(bool includingPinned) {
    write([includingPinned](ClipStore& store) { return store.clearHistory(includingPinned); },
          [this, includingPinned](StoreResult<void> cleared) {
              if (!cleared) {
                  writeFailed("clearing the history", cleared.error());
                  return;
              }
              // The list is trimmed by the headers' own flags: protected ones stay, and pinned
              // ones go only with includingPinned.
              if (std::erase_if(headers_, [&](const ClipHeader& header) {
                      return !header.isProtected && (includingPinned || !header.isPinned);
                  }) > 0) {
                  emit headersChanged();
              }
              setLastTrashed({});
              bumpRevision();
          });
}

void ClipLibrary::emptyTrash() {
    // The largest double as the cutoff lies after any real date, so no clip is spared for its age.
    write([](ClipStore& store) { return store.emptyTrash(Date{std::numeric_limits<double>::max()}); },
          [this](StoreResult<void> emptied) {
              if (!emptied) {
                  writeFailed("emptying the trash", emptied.error());
                  return;
              }
              bumpRevision();
          });
}

void ClipLibrary::removeClips(ClipKind kind, std::int64_t olderThanDays) {
    // Taken before the write rather than inside it, so the age is measured from the moment of the
    // call.
    const Date usedBefore = clock_.now().addingSeconds(-static_cast<double>(olderThanDays) * secondsPerDay);
    write([kind, usedBefore](ClipStore& store) { return store.removeClips(kind, usedBefore); },
          [this](StoreResult<std::int64_t> removed) {
              if (!removed) {
                  writeFailed("removing old clips", removed.error());
                  return;
              }
              // The store reports a count and no ids, so the headers cannot be taken out one by
              // one as in removeExpired.
              load();
          });
}

} // namespace orvel
