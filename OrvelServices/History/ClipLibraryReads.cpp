// Reads: a clip's header, items and texts (a locked one's through the open cipher), and the reports
// read off the main thread.

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockProvider.h"

#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace orvel {

namespace {

// A locked clip's title and preview text, read through the open cipher.
std::optional<ClipStore::LockedPreview> lockedPreview(const ClipStore& store,
                                                      const std::optional<KeychainCipher>& cipher, std::int64_t id) {
    if (!cipher) {
        return std::nullopt;
    }
    // Two kinds of absence collapse here: a store read that fails and one that finds no locked
    // preview both come out as nullopt, so callers cannot tell them apart.
    return store.lockedPreview(id, *cipher).value_or(std::nullopt);
}

} // namespace

// Empty when there is no locker or when the locker yields no cipher. The reads below take that as
// "cannot open" and return nothing for a locked clip.
std::optional<KeychainCipher> ClipLibrary::openCipher() const {
    return locker_ != nullptr ? locker_->cipher() : std::nullopt;
}

// ---- Reads ----

std::optional<ClipHeader> ClipLibrary::header(std::int64_t id) const {
    return listedOrStored(id);
}

// The loaded list is asked first, so a listed clip costs no store read.
bool ClipLibrary::isLocked(std::int64_t id) const {
    const auto found = std::ranges::find(headers_, id, &ClipHeader::id);
    if (found != headers_.end()) {
        return found->isLocked;
    }
    // Trashed or not loaded: the store knows. When it cannot say, the clip counts as locked,
    // so sealed bytes are never handed out as content.
    auto stored = store_->header(id);
    // Three outcomes: a failed read gives true, a read that finds no such clip gives false, and a
    // found clip gives its own flag.
    return !stored || (*stored && (*stored)->isLocked);
}

// An empty vector can mean a locked clip without an open cipher, a failed read or a clip that has
// no items; the result does not say which.
std::vector<ClipItem> ClipLibrary::items(std::int64_t id) const {
    if (isLocked(id)) {
        const std::optional<KeychainCipher> cipher = openCipher();
        if (!cipher) {
            return {};
        }
        return store_->decryptedItems(id, *cipher).value_or(std::vector<ClipItem>());
    }
    return store_->items(id).value_or(std::vector<ClipItem>());
}

std::optional<std::string> ClipLibrary::plainText(const ClipItem& item) {
    const auto data = item.dataFor(PasteboardTypes::string);
    if (!data) {
        return std::nullopt;
    }
    // The view only borrows the bytes for the UTF-8 check; the string built at the end is the copy
    // that outlives the item.
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    if (!Text::isValidUtf8(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

// The first item with valid text wins, and later items are not appended. Going through items()
// means a locked clip yields text only while the cipher is open.
std::optional<std::string> ClipLibrary::fullText(std::int64_t id) const {
    for (const ClipItem& item : items(id)) {
        if (auto text = plainText(item)) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ClipLibrary::previewText(std::int64_t id) const {
    if (isLocked(id)) {
        const auto preview = lockedPreview(*store_, openCipher(), id);
        // A preview may exist and still hold no text, so both levels are checked and either gap
        // gives nullopt.
        return preview ? preview->text : std::nullopt;
    }
    return store_->previewText(id).value_or(std::nullopt);
}

std::optional<std::string> ClipLibrary::recognizedText(std::int64_t id) const {
    return store_->recognizedText(id).value_or(std::nullopt);
}

// Locked clips are refused even while the cipher is open, unlike in items() and previewText(),
// which decrypt.
std::optional<ClipStore::ClipTexts> ClipLibrary::texts(std::int64_t id) const {
    if (isLocked(id)) {
        return std::nullopt;
    }
    auto texts = store_->texts(id);
    return texts ? std::optional(std::move(*texts)) : std::nullopt;
}

std::optional<std::string> ClipLibrary::unlockedTitle(std::int64_t id) const {
    const auto preview = lockedPreview(*store_, openCipher(), id);
    return preview ? std::optional<std::string>(preview->title) : std::nullopt;
}

// ---- Storage report ----

template <class Read, class Done> void ClipLibrary::readOffMain(Read read, Done done) const {
    // The job holds its own copy of store_, so the pool thread never reaches through this for it.
    // The lambdas are mutable because done and the result are moved onward, not copied.
    QThreadPool::globalInstance()->start(
        [store = store_, reply = MainThreadReply<const ClipLibrary>(this), read = std::move(read),
         done = std::move(done)]() mutable {
            // read(*store) is evaluated while the posted closure is being built, so the slow part
            // runs on the pool thread and only done waits for the reply. An empty done is skipped,
            // since calling an empty std::function throws.
            reply.post([done = std::move(done), result = read(*store)](const ClipLibrary&) mutable {
                if (done) {
                    done(std::move(result));
                }
            });
        });
}

void ClipLibrary::storageStats(std::function<void(std::optional<StorageStats>)> done) const {
    readOffMain(
        [](const ClipStore& store) -> std::optional<StorageStats> {
            auto stats = store.storageStats(largestClipsInStats);
            return stats ? std::optional(std::move(*stats)) : std::nullopt;
        },
        std::move(done));
}

void ClipLibrary::trashSummary(std::size_t shown, std::function<void(TrashSummary)> done) const {
    readOffMain(
        [shown](const ClipStore& store) {
            TrashSummary summary;
            // A failed header read leaves the summary at its defaults, and done is still called.
            // The count is asked for separately because shown applies to the headers alone, so it
            // may exceed the number in newest.
            if (auto trashed = store.trashedHeaders(shown)) {
                summary.count = static_cast<std::size_t>(store.trashedCount());
                summary.newest = std::move(*trashed);
            }
            return summary;
        },
        std::move(done));
}

} // namespace orvel
