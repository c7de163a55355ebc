#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelStore/StorageStats.h"
#include "OrvelStore/StoreError.h"

#include <chrono>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvel {

class ClipCipher;
class ClipStoreSnapshot;
class Database;
class DatabasePool;
class Statement;
class WriteScope;
struct ClassifiedClip;
struct ClipCollection;
struct ClipDraft;
struct RetentionPolicy;
struct Snippet;
struct Uuid;

// The clip history's persistent home: one SQLite database ("orvel.sqlite") and the asset folder
// ("Assets") inside a data folder. Synchronous and usable from any thread: writes are serialized
// by the one writer connection, reads run beside them on reader connections.
//
// Every operation returns the error of the layer that failed (StoreError). An id that matches
// no row is never an error: updates change nothing, reads return nothing.
//
// The operations live in one source file per area (ClipStore.cpp opens the store,
// ClipStoreRead.cpp reads and marks, ...); each area declares its members in its own section
// below.
class ClipStore final {
public:
    // The largest representation, in bytes, kept inside the database.
    static constexpr std::int64_t inlineLimit = 65536;
    static constexpr std::string_view databaseFileName = "orvel.sqlite";
    static constexpr std::string_view assetFolderName = "Assets";

    // Opens or creates the store in `directory` (created with its parents, mode 0700) and brings
    // the schema up to date. No half-opened store is ever returned.
    static StoreResult<std::unique_ptr<ClipStore>> open(const std::filesystem::path& directory);
    // A store over a private in-memory database, with its assets in `assetDirectory`.
    static StoreResult<std::unique_ptr<ClipStore>> inMemory(const std::filesystem::path& assetDirectory);

    ~ClipStore();
    ClipStore(const ClipStore&) = delete;
    ClipStore& operator=(const ClipStore&) = delete;

    const AssetStore& assets() const { return assets_; }

    // ---- Reading and marking (ClipStoreRead.cpp) ----

    // Live and trashed clips alike.
    StoreResult<std::optional<ClipHeader>> header(std::int64_t id) const;
    // Live clips in history order: pinned first by pin order, then by latest use.
    StoreResult<std::vector<ClipHeader>> allHeaders() const;
    // Where a page of unpinned clips ends: the last clip it held.
    struct HeaderCursor {
        Date lastUsedAt;
        std::int64_t id = 0;
        friend bool operator==(const HeaderCursor&, const HeaderCursor&) = default;
    };
    struct HeaderPage {
        std::vector<ClipHeader> headers;
        std::optional<HeaderCursor> next; // none after the last page
        std::size_t liveClips = 0;        // the first page only: how many live clips there are
    };
    // The same list a page at a time, so a large history can be shown before all of it is read.
    // Without a cursor: every pinned clip and the `limit` most recently used unpinned ones; with
    // one, the next `limit` unpinned clips after it. The last page also holds the rows whose pin
    // flag is negative, where allHeaders() puts them. Unpinned clips used at the same moment
    // come by ascending id, as in allHeaders().
    StoreResult<HeaderPage> headerPage(std::optional<HeaderCursor> after, std::size_t limit) const;
    // The live clips among the ids, in no particular order; unknown and trashed ids are left out.
    StoreResult<std::vector<ClipHeader>> liveHeaders(std::span<const std::int64_t> ids) const;
    // The clip's items with their bytes; representations whose asset file cannot be read are
    // left out, and items left empty disappear.
    StoreResult<std::vector<ClipItem>> items(std::int64_t id) const;
    StoreResult<std::optional<std::string>> previewText(std::int64_t id) const;
    // Every text of a clip beyond its header: what a search can match and what its text is. The
    // representations of other types are not read.
    struct ClipTexts {
        std::vector<std::string> plain;         // each item's plain-text bytes, in item order
        std::optional<std::string> recognized;  // the text recognised in an image
        std::optional<std::string> indexed;     // the full-text row; none for a locked clip
    };
    StoreResult<ClipTexts> texts(std::int64_t id) const;
    // allHeaders(), items() and previewText() inside one read transaction that lasts as long as
    // the snapshot (ClipStoreSnapshot.h); it must not outlive the store.
    StoreResult<std::unique_ptr<ClipStoreSnapshot>> snapshot() const;
    // Ids of clips (live or trashed, never locked) whose full text contains every term of three
    // or more characters, case-insensitively; shorter terms are left to the caller's in-memory
    // match. Each term is searched literally: no text of a term is read as query syntax. Once
    // `stop` is set the look-up gives up with an error (its asker has moved on).
    StoreResult<std::unordered_set<std::int64_t>> fullTextMatches(std::span<const std::string> terms,
                                                                  std::int64_t limit,
                                                                  const std::atomic<bool>* stop = nullptr) const;
    StoreResult<void> markUsed(std::int64_t id, Date at);
    // Pinning puts the clip after every pinned clip (also when it was pinned already).
    StoreResult<void> setPinned(std::int64_t id, bool pinned);
    StoreResult<void> setProtected(std::int64_t id, bool isProtected);

    // ---- Inserting (ClipStoreInsert.cpp) ----

    struct InsertResult {
        enum class Outcome { inserted, bumped };
        Outcome outcome = Outcome::inserted;
        ClipHeader header; // the stored clip after the insertion
    };
    // Stores a draft with the classification made from it. When a live clip has the same content
    // hash, that clip is refreshed and moved to the top instead ("bumped"); a locked one only
    // gets the new use time and a higher copy count.
    //
    // With `sealWith`, a new clip is written locked in the same transaction, as lock() would
    // leave it: nothing of its content, title or full text reaches the database or an asset
    // file in plain. A plain clip with the same content only gets the new use and source; the
    // caller locks it.
    StoreResult<InsertResult> insert(const ClipDraft& draft, const ClassifiedClip& classified,
                                     const ClipCipher* sealWith = nullptr);

private:
    // One representation ready for its clip_rep row: inline bytes or an asset name.
    struct PreparedRep {
        std::int64_t item = 0;
        std::int64_t ord = 0;
        std::string type;
        std::optional<ByteView> inlineData; // a view into the items given to prepareReps
        std::optional<std::string> asset;
        std::int64_t size = 0;
    };
    // Writes every representation larger than inlineLimit to the asset folder. The caller holds
    // holdAssetWrites() from here until the transaction that refers to the names has committed.
    StoreResult<std::vector<PreparedRep>> prepareReps(std::span<const ClipItem> items) const;
    // The image that image and screenshot clips show, written as an asset; none for other kinds.
    StoreResult<std::optional<std::string>> previewAsset(ClipKind kind,
                                                         std::span<const ClipItem> items) const;
    // The clip_rep rows, inside the caller's write transaction.
    static StoreResult<void> insertReps(Database& db, std::span<const PreparedRep> reps, std::int64_t clipID);
    // A clip's new content, inside the caller's write transaction: its clip_rep rows replaced and
    // its full-text row removed (the caller adds one back for a plain clip).
    StoreResult<void> replaceReps(Database& db, std::span<const PreparedRep> reps, std::int64_t clipID) const;
    // A clip's full-text row, inside the caller's write transaction. Inside a batch the change
    // waits in a table of the writer's own until the batch commits: the index flushes what it
    // holds at every savepoint, and a segment per clip would have it merging again and again.
    // No body: the clip has no full-text row.
    StoreResult<void> setSearchBody(Database& db, std::int64_t clipID, std::optional<std::string_view> body) const;
    // What the calling thread's batch has staged, into the index: before anything else reads or
    // changes the index, and at the batch's commit.
    StoreResult<void> indexStagedBodies(Database& db) const;
    // Asset collection waits while any holder exists, and holders wait for a running collection,
    // so a collection never deletes a file an operation has written and not yet committed.
    // Release it before collecting (collectAssets, removeUnreferencedAssets): they wait for it.
    // Inside a batch it holds nothing: the batch holds the guard until it has ended.
    std::shared_lock<std::shared_mutex> holdAssetWrites() const;
    // Deletes those of the names that no clip refers to any more, under the collection's guard.
    // Inside a batch, once it has ended.
    void removeUnreferencedAssets(const std::vector<std::string>& names) const;

    mutable std::shared_mutex assetGuard_;

public:
    // ---- Writing in batches (ClipStoreBatch.cpp) ----

    class WriteBatch;
    // Opens a batch for the calling thread (see WriteBatch below); waits for a write that runs
    // on another thread. A second batch on the same thread is refused.
    StoreResult<std::unique_ptr<WriteBatch>> beginBatch();

private:
    // What a batch leaves to its end; touched only by the thread that holds the batch.
    struct BatchAssets {
        std::vector<std::string> written; // files written for the batch's rows
        std::vector<std::string> unused;  // files no row took, checked once the batch has ended
        // A collection asked for inside the batch, sparing files modified since then.
        std::optional<std::filesystem::file_time_type> collectSparing;
        // Full-text rows have been staged. Never cleared inside the batch: a savepoint rolled
        // back after they were indexed brings them back.
        bool searchBodiesStaged = false;
    };
    // The calling thread's open batch's, else null.
    BatchAssets* openBatch() const;
    BatchAssets* batchAssets_ = nullptr; // set and cleared while the batch holds the writer

public:
    // ---- Trash, deletion and retention (ClipStoreTrash.cpp) ----

    // Files younger than this are never collected as orphans: a writer outside the store (link
    // images, favicons) may still be between its temporary file and the row naming the asset.
    static constexpr std::chrono::minutes orphanedAssetMinimumAge{10};
    // For the launch maintenance: deletes the asset files no clip refers to that a crash left
    // behind (written by an insert that never committed, and temporary files), under the guard
    // that keeps inserts out, sparing files modified within `minimumAge`. Never fails.
    void collectOrphanedAssets(std::chrono::seconds minimumAge = orphanedAssetMinimumAge) const;

    // Largest id list that trash() and restore() bind in their one statement; hardDelete() has
    // no limit.
    static constexpr std::size_t hardDeleteChunkSize = 500;

    // Moves the live, unprotected clips among the ids to the trash and returns them; protected
    // clips, trashed clips and unknown ids are left alone.
    StoreResult<std::vector<std::int64_t>> trash(std::span<const std::int64_t> ids, Date at);
    StoreResult<void> restore(std::span<const std::int64_t> ids);
    // 0 when the count cannot be read.
    std::int64_t trashedCount() const;
    // Deletes for good every clip trashed strictly before the date, protected or not.
    StoreResult<void> emptyTrash(Date deletedBefore);
    // Deletes every unprotected clip (trashed ones included), pinned ones only when asked.
    StoreResult<void> clearHistory(bool includingPinned);
    // Deletes these clips for good, whatever their state (an import taking back what it added);
    // unknown ids are skipped.
    StoreResult<void> deleteClips(std::span<const std::int64_t> ids);
    // Deletes the live clips the policy expires and returns their ids, least recently used first.
    StoreResult<std::vector<std::int64_t>> applyRetention(const RetentionPolicy& policy, Date now);

    // ---- The maintenance pass a batch at a time (ClipStoreMaintenance.cpp) ----

    // Why the pass deletes a clip.
    enum class DueReason : std::uint8_t { retention, expiry, oldTrash };
    struct DueClip {
        std::int64_t id = 0;
        DueReason reason = DueReason::retention;
        Date lastUsedAt; // as the plan read it
        friend bool operator==(const DueClip&, const DueClip&) = default;
    };
    // Everything applyRetention(), removeExpired() and emptyTrash(trashedBefore) would delete,
    // in that order, read in one snapshot without deleting anything. A history of any size
    // costs three index walks and no header.
    struct MaintenancePlan {
        Date now;
        Date trashedBefore;
        std::vector<DueClip> clips; // each clip once, under the first reason that found it
    };
    StoreResult<MaintenancePlan> planMaintenance(const RetentionPolicy& policy, Date now,
                                                 Date trashedBefore) const;
    // Deletes, in one transaction, those of the planned clips that are still due and returns
    // their ids. A clip pinned, protected or used since the plan was read stays, as does one
    // restored from the trash or given a later expiry; ids already gone are skipped. Asset
    // files stay for collectAssetsAfterDeletion().
    StoreResult<std::vector<std::int64_t>> deleteDue(const MaintenancePlan& plan,
                                                     std::span<const DueClip> clips);
    // Deletes the asset files no clip refers to any more, sparing only those written while it
    // runs: what the deletions above left. Never fails.
    void collectAssetsAfterDeletion() const { collectAssets(); }

private:
    // Deletes the clips' rows in chunks of hardDeleteChunkSize, inside the caller's transaction.
    StoreResult<void> hardDelete(Database& db, std::span<const std::int64_t> ids) const;
    // Removes asset files no clip refers to; run after a committed deletion. Never fails.
    // Files modified at or after `spareModifiedSince` (by default, since it began) stay.
    void collectAssets(std::optional<std::filesystem::file_time_type> spareModifiedSince = {}) const;

    // What a locked clip's row holds: the sealed record of what the row no longer shows, each
    // representation sealed, and the metadata kept in plain (the pixel size only).
    struct SealedClip {
        Bytes payload;
        std::vector<ClipItem> items;
        std::string rowMeta;
    };
    static StoreResult<SealedClip> seal(const std::string& title, const std::optional<std::string>& previewText,
                                        const ClipMetadata& metadata, const std::optional<std::string>& searchBody,
                                        std::span<const ClipItem> items, const ClipCipher& cipher);

public:
    // ---- Locked clips (ClipStoreLocking.cpp) ----

    // The store holds no key: every call on sealed data gets the caller's cipher, and every
    // cipher call comes before any write, so a failing cipher leaves the clip as it was.

    // What a locked clip's sealed record says of it, for titling it without opening its content.
    struct LockedPreview {
        std::string title;
        std::optional<std::string> text;
        ClipMetadata metadata;
        bool operator==(const LockedPreview&) const = default;
    };
    // Seals the clip's title, preview text, metadata, full text and every representation; the
    // row keeps "Locked clip", the pixel size and what the list needs. A missing or already
    // locked clip is left alone.
    StoreResult<void> lock(std::int64_t id, const ClipCipher& cipher);
    static constexpr std::string_view lockedTitle = "Locked clip"; // what a locked row keeps of its title
    // Turns a locked clip back into a plain one for good; a clip without a sealed record is
    // left alone.
    StoreResult<void> unlock(std::int64_t id, const ClipCipher& cipher);
    // The clip's items with every representation opened; the rows stay sealed.
    StoreResult<std::vector<ClipItem>> decryptedItems(std::int64_t id, const ClipCipher& cipher) const;
    // Opens only the small sealed record; none for a clip that is not locked.
    StoreResult<std::optional<LockedPreview>> lockedPreview(std::int64_t id, const ClipCipher& cipher) const;
    // Whether any clip, live or trashed, is sealed. The lock service makes a new key only when
    // none is, since a new key would leave such clips unreadable for good.
    StoreResult<bool> hasLockedClips() const;

    // ---- Updates and expiry (ClipStoreUpdate.cpp) ----

    // Recognized text is kept and indexed up to this many characters.
    static constexpr std::size_t recognizedTextLimit = 100'000;

    // Lets `change` edit the clip's metadata in place inside one write transaction and returns the
    // header after it. A locked clip is left as it is (its current header is returned, `change` is
    // not called); a missing clip gives nullopt.
    StoreResult<std::optional<ClipHeader>> updateMetadata(std::int64_t id,
                                                          const std::function<void(ClipMetadata&)>& change);
    // Stores the text of an image and appends it to the clip's full text; locked clips are left alone.
    StoreResult<void> setRecognizedText(std::int64_t id, std::string_view text);
    StoreResult<std::optional<std::string>> recognizedText(std::int64_t id) const;
    // Replaces the source page details that are given and appends them to the full text.
    StoreResult<std::optional<ClipHeader>> updateSource(std::int64_t id, const std::optional<Url>& url,
                                                        const std::optional<std::string>& pageTitle);
    // Live, unlocked clips last used within `window` seconds of the date (bounds included),
    // latest use first.
    StoreResult<std::vector<std::int64_t>> clipIDs(Date capturedNear, double window) const;
    StoreResult<void> setExpiry(std::int64_t id, std::optional<Date> expiresAt);
    // Deletes every unpinned, unprotected clip whose expiry is due (at or before now).
    StoreResult<std::vector<std::int64_t>> removeExpired(Date now);

    // ---- Collections, snippets and the trash list (ClipStoreCollections.cpp) ----

    // By order, ties by id.
    StoreResult<std::vector<ClipCollection>> collections() const;
    // The new collection goes after every other one.
    StoreResult<ClipCollection> createCollection(std::string_view name,
                                                 const std::optional<std::string>& emoji,
                                                 const std::optional<std::string>& color,
                                                 const std::optional<std::string>& query);
    StoreResult<void> updateCollection(const ClipCollection& collection);
    // Gives the listed collections the orders 1, 2, 3... in the list's sequence, in one
    // transaction; ids of no collection are skipped.
    StoreResult<void> setCollectionOrder(std::span<const std::int64_t> ids);
    // The collection and its memberships; the clips stay.
    StoreResult<void> deleteCollection(std::int64_t id);
    // All or nothing: an unknown clip or collection id fails the whole call.
    StoreResult<void> setMembership(std::span<const std::int64_t> clipIDs, std::int64_t collectionID,
                                    bool member);
    // Trashed clips, most recently trashed first; at most `limit` of them.
    StoreResult<std::vector<ClipHeader>> trashedHeaders(
        std::size_t limit = std::numeric_limits<std::size_t>::max()) const;
    // By name, ignoring the case of ASCII letters.
    StoreResult<std::vector<Snippet>> snippets() const;
    // Inserts or replaces by id; a replaced snippet keeps its first creation time.
    StoreResult<void> saveSnippet(const Snippet& snippet);
    StoreResult<void> deleteSnippet(const Uuid& id);

    // ---- Storage statistics and bulk removal (ClipStoreStats.cpp) ----

    // What the history holds, with at most `largest` of its biggest live clips.
    StoreResult<StorageStats> storageStats(std::int64_t largest) const;
    // Deletes the unpinned, unprotected clips of that kind (trashed ones too) last used strictly
    // before the date; returns how many.
    StoreResult<std::int64_t> removeClips(ClipKind kind, Date usedBefore);
    // Deletes every clip whose content hash and source bundle id are both in the sets.
    StoreResult<std::int64_t> removeClips(const std::set<Sha256::Digest>& contentHashes,
                                          const std::set<std::string>& fromBundleIDs);

    // ---- Header mapping (ClipStoreHeaders.cpp), shared by every read of headers ----

    // The columns every header read selects, in makeHeader's order:
    // "SELECT " + headerColumns + " FROM clip WHERE ...".
    static const std::string_view headerColumns;
    // The header of a row selected with headerColumns. Never fails: an unknown kind reads as
    // text, NULL or broken metadata as empty metadata, a bad URL as none.
    static ClipHeader makeHeader(const Statement& row);
    // The same header without its search key and excerpt (both empty), which only the history
    // list and its search use: for reads of many headers that need neither (an export).
    static ClipHeader makeHeaderWithoutSearch(const Statement& row);
    // The text the history search ranks against, lower-cased.
    struct SearchKeyParts {
        std::string_view title;
        std::optional<std::string_view> previewText;
        const ClipMetadata* metadata = nullptr;
        std::optional<std::string_view> sourceAppName;
        std::optional<std::string_view> sourceTitle;
        const Url* sourceURL = nullptr;
        bool isLocked = false;
    };
    static std::string searchKey(const SearchKeyParts& parts);
    // The second-line teaser of text and code rows: the words after the first line.
    static std::optional<std::string> excerpt(ClipKind kind, bool isLocked,
                                              std::optional<std::string_view> previewText);
    // One header read inside the caller's transaction, so it sees the caller's own changes.
    static StoreResult<std::optional<ClipHeader>> fetchHeader(Database& db, std::int64_t id);

private:
    static ClipHeader mappedHeader(const Statement& row, bool withSearch);
    ClipStore(std::unique_ptr<DatabasePool> db, AssetStore assets);
    static StoreResult<std::unique_ptr<ClipStore>> migrated(std::unique_ptr<DatabasePool> db,
                                                            AssetStore assets);

    std::unique_ptr<DatabasePool> db_;
    AssetStore assets_;

    // ---- Private helpers of the areas above ----
};

// Many writes made durable in one commit, far cheaper than a transaction each (the full-text
// index writes a segment per commit, and its merges grow with the segments). While the batch is
// open, the calling thread's writes (insert, markUsed, setPinned, setProtected, ...) join its
// one transaction, each still all or nothing on its own, and its reads see them (not snapshot(),
// which reads the last committed state and is not for use inside a batch). Every other
// thread's write and every asset collection wait for the batch: keep it to tens of milliseconds.
//
// Rolled back unless committed; the asset files written for rolled-back rows are deleted then,
// unless a committed row names the same bytes. Clean-ups that writes inside the batch ask for
// (files no row took, collections after a deletion) run once it has ended.
class ClipStore::WriteBatch {
public:
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    ~WriteBatch();

    // Ends the batch; on failure nothing of it stays.
    StoreResult<void> commit();

private:
    friend class ClipStore;
    explicit WriteBatch(ClipStore& store);
    void end(bool committed);

    ClipStore& store_;
    std::shared_lock<std::shared_mutex> assetWrites_;
    std::unique_ptr<WriteScope> scope_;
    BatchAssets assets_;
};

} // namespace orvel
