// Collections: their list, their edits and their clips, each edit on the write queue.

#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"

#include <algorithm>
#include <utility>

namespace orvel {

// Unlike the edits below, this reads the store directly on the calling thread, not behind the
// queued writes. If the read fails, the shown collections stay as they are, yet the revision still
// moves.
void ClipLibrary::reloadCollections() {
    if (auto read = store_->collections()) {
        setCollections(std::move(*read));
    }
    bumpRevision();
}

void ClipLibrary::deleteCollection(std::int64_t id) {
    struct Deleted {
        StoreResult<void> deleted;
        std::vector<ClipHeader> members;
        StoreResult<std::vector<ClipCollection>> collections;
    };
    // The members are gathered here because headers_ belongs to the main thread and the queued job
    // must not touch it. The job gets its own copy of the ids.
    std::vector<std::int64_t> members;
    for (const ClipHeader& header : headers_) {
        if (std::ranges::find(header.collectionIDs, id) != header.collectionIDs.end()) {
            members.push_back(header.id);
        }
    }
    write(
        [id, members](ClipStore& store) {
            // The deletion comes first, so the headers and collections read after it show its
            // effect. Both reads run even when the deletion fails; their results are then dropped.
            auto deleted = store.deleteCollection(id);
            return Deleted{deleted, reread(store, members), store.collections()};
        },
        [this](Deleted done) {
            if (!done.deleted) {
                writeFailed("deleting a collection", done.deleted.error());
                return;
            }
            replaceListed(std::move(done.members));
            // The two reads can fail apart from the deletion: without a fresh list, the shown
            // collections stay while the members' headers are still replaced.
            if (done.collections) {
                setCollections(std::move(*done.collections));
            }
            bumpRevision();
        });
}

namespace {

// A collection edit's answer and the list as the store then holds it.
struct CollectionsEdited {
    StoreResult<void> edited;
    StoreResult<std::vector<ClipCollection>> collections;
};

} // namespace

void ClipLibrary::editCollections(std::function<StoreResult<void>(ClipStore&)> edit, std::string_view operation,
                                  CollectionDone done) {
    // The operation's name is copied into a string because publication happens after this call has
    // returned, when the viewed text might be gone.
    write(
        [edit = std::move(edit)](ClipStore& store) {
            auto edited = edit(store);
            return CollectionsEdited{std::move(edited), store.collections()};
        },
        [this, operation = std::string(operation), done = std::move(done)](CollectionsEdited result) {
            if (!result.edited) {
                writeFailed(operation, result.edited.error());
            }
            // Whatever the store holds now, even after a failure.
            if (result.collections) {
                setCollections(std::move(*result.collections));
            }
            bumpRevision();
            // Called last, so that `done` already finds the new collections() and revision.
            if (done) {
                done(std::move(result.edited));
            }
        });
}

void ClipLibrary::createCollection(std::string name, std::optional<std::string> emoji,
                                   std::optional<std::string> query, CollectionDone done) {
    editCollections(
        [name = std::move(name), emoji = std::move(emoji), query = std::move(query)](ClipStore& store)
            -> StoreResult<void> {
            // Only success or the error is passed on. The new collection itself reaches
            // collections() through the list editCollections reads afterwards.
            if (auto created = store.createCollection(name, emoji, std::nullopt, query); !created) {
                return std::unexpected(created.error());
            }
            return {};
        },
        "creating a collection", std::move(done));
}

void ClipLibrary::updateCollection(ClipCollection collection, CollectionDone done) {
    editCollections([collection = std::move(collection)](ClipStore& store) { return store.updateCollection(collection); },
                    "changing a collection", std::move(done));
}

void ClipLibrary::moveCollection(std::int64_t id, int by, CollectionDone done) {
    editCollections(
        [id, by](ClipStore& store) -> StoreResult<void> {
            // The order is read inside the job, so moves queued earlier count: two quick moves by
            // 1 take the first of three collections to the end.
            auto listed = store.collections();
            if (!listed) {
                return std::unexpected(listed.error());
            }
            std::vector<ClipCollection>& all = *listed;
            const auto found = std::ranges::find(all, id, &ClipCollection::id);
            // An id no longer in the store, perhaps deleted by an earlier write, counts as success
            // with nothing written.
            if (found == all.end()) {
                return {};
            }
            // Both positions are signed, so a move before the start gives a negative number. Of
            // three collections, the last (2) moved by 1 gives 3, which equals the size, and
            // nothing happens.
            const auto from = found - all.begin();
            const auto to = from + by;
            if (by == 0 || to < 0 || to >= static_cast<std::ptrdiff_t>(all.size())) {
                return {};
            }
            // Every order is renumbered, so equal stored orders cannot hold a pair in place.
            std::vector<std::int64_t> ids;
            for (const ClipCollection& collection : all) {
                ids.push_back(collection.id);
            }
            // The two trade places and those between stay put: 7, 8, 9 with 7 moved by 2 becomes
            // 9, 8, 7.
            std::swap(ids[static_cast<std::size_t>(from)], ids[static_cast<std::size_t>(to)]);
            return store.setCollectionOrder(ids);
        },
        "moving a collection", std::move(done));
}

void ClipLibrary::setMembership(std::vector<std::int64_t> ids, std::int64_t collection, bool member,
                                MembershipDone done) {
    // The clips' headers are read again in the same job, after the change, so the published ones
    // carry the new membership. Only clips in the list are replaced; collections() is not read
    // again.
    write(
        [ids, collection, member](ClipStore& store) -> StoreResult<std::vector<ClipHeader>> {
            if (auto set = store.setMembership(ids, collection, member); !set) {
                return std::unexpected(set.error());
            }
            return reread(store, ids);
        },
        replaceListedOrReport("changing a collection's clips", std::move(done)));
}

} // namespace orvel
