// Edits of clips: pin, protect, trash and restore, lock and unlock.
//
// Each edit's store write runs on the write queue; the store's new state of every touched clip
// is read there too and published in queue order, so a later edit's result never lands before
// an earlier one's. An edit only replaces headers the list still holds: a clip trashed or
// removed meanwhile does not come back. A failure is logged and the list read again.

#include "OrvelCore/Base/Log.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/Lock/LockProvider.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <variant>

namespace orvel {

void ClipLibrary::togglePin(std::int64_t id) {
    const auto current = header(id);
    if (!current) {
        return;
    }
    const bool pin = !current->isPinned;
    const bool clearExpiry = pin && current->expiresAt.has_value();
    write(
        [id, pin, clearExpiry](ClipStore& store) -> StoreResult<std::vector<ClipHeader>> {
            if (auto pinned = store.setPinned(id, pin); !pinned) {
                return std::unexpected(pinned.error());
            }
            // A pinned clip never keeps an expiry.
            if (clearExpiry) {
                if (auto cleared = store.setExpiry(id, std::nullopt); !cleared) {
                    return std::unexpected(cleared.error());
                }
            }
            return reread(store, std::span(&id, 1));
        },
        replaceListedOrReport("pinning a clip"));
}

void ClipLibrary::toggleProtected(std::int64_t id, std::function<void(StoreResult<void>)> done) {
    const auto current = header(id);
    if (!current) {
        return;
    }
    const bool protect = !current->isProtected;
    write(
        [id, protect](ClipStore& store) -> StoreResult<std::vector<ClipHeader>> {
            if (auto set = store.setProtected(id, protect); !set) {
                return std::unexpected(set.error());
            }
            return reread(store, std::span(&id, 1));
        },
        replaceListedOrReport("protecting a clip", std::move(done)));
}

std::vector<std::int64_t> ClipLibrary::trash(std::span<const std::int64_t> ids, EditDone done) {
    // What the store will move: the listed live clips that are not protected.
    std::vector<std::int64_t> moving;
    std::unordered_set<std::int64_t> seen;
    for (const std::int64_t id : ids) {
        const auto found = std::ranges::find(headers_, id, &ClipHeader::id);
        bool movable = found != headers_.end() && !found->isProtected;
        if (found == headers_.end() && paged_) {
            // Not read yet: the store tells whether it is live and unprotected.
            const auto stored = listedOrStored(id);
            movable = stored && !stored->isProtected;
        }
        if (movable && seen.insert(id).second) {
            moving.push_back(id);
        }
    }
    if (moving.empty()) {
        return {};
    }
    setLastTrashed(moving);
    const Date at = clock_.now();
    write([moving, at](ClipStore& store) { return store.trash(moving, at); },
          [this, moving, done = std::move(done)](StoreResult<std::vector<std::int64_t>> moved) {
              if (!moved) {
                  if (lastTrashed_ == moving) {
                      setLastTrashed({});
                  }
                  writeFailed("moving clips to the trash", moved.error());
              } else {
                  if (lastTrashed_ == moving) {
                      setLastTrashed(*moved);
                  }
                  if (!moved->empty()) {
                      removeHeaders(*moved);
                      bumpRevision();
                  }
              }
              if (done) {
                  done(std::move(moved));
              }
          });
    return moving;
}

void ClipLibrary::undoTrash(EditDone done) {
    if (lastTrashed_.empty()) {
        return;
    }
    std::vector<std::int64_t> ids = lastTrashed_;
    setLastTrashed({});
    restore(std::move(ids), std::move(done));
}

void ClipLibrary::restore(std::vector<std::int64_t> ids, EditDone done) {
    write(
        [ids](ClipStore& store) -> StoreResult<std::vector<ClipHeader>> {
            if (auto restored = store.restore(ids); !restored) {
                return std::unexpected(restored.error());
            }
            return reread(store, ids);
        },
        [this, done = std::move(done)](StoreResult<std::vector<ClipHeader>> restored) {
            if (!restored) {
                writeFailed("restoring clips", restored.error());
                if (done) {
                    done(std::unexpected(restored.error()));
                }
                return;
            }
            // A clip deleted for good meanwhile neither comes back nor counts.
            std::vector<std::int64_t> back;
            for (const ClipHeader& header : *restored) {
                back.push_back(header.id);
            }
            upsertAll(std::move(*restored));
            bumpRevision();
            if (done) {
                done(std::move(back));
            }
        });
}

namespace {

QString sentence(const std::string& text) { return QString::fromStdString(text); }
[[maybe_unused]] QString sentence(const QString& text) { return text; }

} // namespace

QString ClipLibrary::description(const LockFailure& failure) {
    // The lock's own sentence; the store's one-line account as it is.
    return std::visit([](const auto& error) { return sentence(error.description()); }, failure);
}

ClipLibrary::LockBatch ClipLibrary::changeEach(ClipStore& store, std::span<const std::int64_t> ids,
                                               const std::function<StoreResult<void>(std::int64_t)>& change) {
    LockBatch batch;
    for (const std::int64_t id : ids) {
        if (auto changed = change(id); !changed) {
            batch.failure = changed.error();
            break;
        }
        auto again = reread(store, std::span(&id, 1));
        batch.headers.insert(batch.headers.end(), again.begin(), again.end());
    }
    return batch;
}

void ClipLibrary::finishLockBatch(LockBatch batch, std::string_view operation, const LockDone& done) {
    replaceListed(std::move(batch.headers));
    if (batch.failure) {
        libraryLog.error("{} clips failed: {}", operation, description(*batch.failure).toStdString());
    }
    if (done) {
        done(batch.failure ? std::expected<void, LockFailure>(std::unexpect, *batch.failure)
                           : std::expected<void, LockFailure>());
    }
}

void ClipLibrary::lock(std::vector<std::int64_t> ids, LockDone done) {
    const LockProvider* locker = locker_;
    write(
        [ids, locker](ClipStore& store) {
            if (locker == nullptr) {
                return LockBatch{};
            }
            auto key = locker->loadKey();
            if (!key) {
                return LockBatch{.headers = {}, .failure = key.error()};
            }
            const KeychainCipher cipher(*key);
            return changeEach(store, ids, [&](std::int64_t id) { return store.lock(id, cipher); });
        },
        [this, done = std::move(done)](LockBatch locked) { finishLockBatch(std::move(locked), "locking", done); });
}

void ClipLibrary::unlock(std::vector<std::int64_t> ids, LockDone done) {
    const std::optional<KeychainCipher> cipher = openCipher();
    if (!cipher) {
        ids.clear(); // the window is closed: nothing to do, and no error
    }
    write(
        [ids, cipher](ClipStore& store) {
            return changeEach(store, ids, [&](std::int64_t id) { return store.unlock(id, *cipher); });
        },
        [this, done = std::move(done)](LockBatch unlocked) {
            finishLockBatch(std::move(unlocked), "unlocking", done);
        });
}

} // namespace orvel
