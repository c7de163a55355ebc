#pragma once

#include <QObject>

class QTimer;

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Model/ClipSource.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Settings/LockRule.h"
#include "OrvelCore/Search/RetentionPolicy.h"
#include "OrvelCore/Search/SearchQuery.h"
#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelCore/Settings/SensitiveHandling.h"
#include "OrvelCore/Secrets/SensitivePattern.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StorageStats.h"
#include "OrvelStore/StoreError.h"
#include "OrvelServices/History/ClipIntake.h"
#include "OrvelServices/History/ClipSearchEngine.h"
#include "OrvelServices/Lock/LockError.h"
#include "OrvelTransfer/ImportSummary.h"
#include "OrvelTransfer/ImportedClip.h"
#endif

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace orvel {

class AssetStore;
class ClipStore;
class LockProvider;
class SerialQueue;

// The observable, in-memory clip history that every window reads, and the one road by which
// drafts enter the store. Main thread only, except enricherDidUpdate().
//
// Every store write runs on the library's serial write queue, so the main thread never waits
// for the database's writer: ingest, use marks, maintenance and each edit are submitted there
// in call order, and their results come back to the main thread as queued calls. Edits whose
// outcome is known from memory (pin, trash) show it at once; a write that fails is logged and
// the list is read again from the store, so nothing is shown as done that was not. Reads
// (search, items, texts) call the store synchronously; they never wait for a write.
class ClipLibrary final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view writeQueueLabel = "com.velmorecraft.tavra.store.write";

    // ---- Wiring ----

    // For a text: the raw name of the kind of secret it holds, or nothing. Called on the write
    // queue, so it must be safe from any thread.
    using SensitiveClassifier = ClipIntake::SensitiveClassifier;
    using SensitivePolicy = ClipIntake::SensitivePolicy;
    using SensitivePolicyFunction = std::function<SensitivePolicy()>;
    using LockRulesFunction = std::function<std::vector<LockRule>()>;
    // The enrichment worker's two entry points; both called on the main thread, both return at once.
    struct Enricher {
        std::function<void(const ClipHeader&)> enqueue;
        std::function<void(std::span<const ClipHeader>, std::size_t limit)> backfill;
    };

    // The secret detector over its built-in rules and the given extra patterns.
    static SensitiveClassifier detectorClassifier(std::vector<SensitivePattern> extraPatterns);

    // A browser's report of a copy made in a web page.
    struct SourceHint {
        std::string textSHA256; // of the copied text trimmed of white space and newlines, lower-case hex
        Date copiedAt;
        std::optional<Url> url;
        std::optional<std::string> title;
        std::optional<std::string> faviconURL;

        friend bool operator==(const SourceHint&, const SourceHint&) = default;
    };

    // Why lock() or unlock() stopped.
    using LockFailure = std::variant<LockError, StoreError>;
    // The sentence for the user.
    static QString description(const LockFailure& failure);
    using LockDone = std::function<void(std::expected<void, LockFailure>)>;
    // The end of a trash or restore, on the main thread once the store has written: the ids it
    // moved (trash) or brought back into the list (restore), or the store's error.
    using EditDone = std::function<void(StoreResult<std::vector<std::int64_t>>)>;

    // The first matches of a search, and how many there are in all.
    using SearchPage = ClipSearchEngine::Page;

    // Limits, each named once.
    static constexpr std::size_t backfillLimit = 300;      // headers handed to enrichment after a load
    static constexpr double hintMaxAge = 10;               // seconds a held report waits for its clip
    static constexpr double hintPairingWindow = 5;         // seconds between report and capture, either way
    static constexpr std::int64_t fullTextLimit = ClipSearchEngine::fullTextLimit;
    static constexpr std::size_t searchResultLimit = ClipSearchEngine::searchResultLimit;
    static constexpr std::size_t shortestFullTextTerm = ClipSearchEngine::shortestFullTextTerm;
    static constexpr std::int64_t largestClipsInStats = 20;
    // Unpinned clips in the first page of a launch's load (the pinned ones all come with it),
    // and in each later page: the first is what the panel and the recent items need at once;
    // a later page is read on the write queue, so a capture waits at most for one.
    static constexpr std::size_t newestPageSize = 500;
    static constexpr std::size_t loadPageSize = 250;
    // How long one turn of the main thread publishes before it leaves the rest to the next.
    static constexpr std::chrono::milliseconds drainSlice{8};
    // How long one turn compares a list read by load() with the shown one: the turn that starts
    // the comparison has published before it, and the next may run straight after it.
    static constexpr std::chrono::milliseconds listCheckSlice{4};
    // How long one job of the maintenance pass works before it queues the rest behind the
    // writes submitted meanwhile, and the clips its first batch deletes (later batches are
    // sized from the time the previous ones took). Each batch is a transaction of its own.
    static constexpr std::chrono::milliseconds maintenanceSlice{10};
    static constexpr std::size_t firstMaintenanceBatch = 100;

    // The store is shared with the write queue's jobs, which may outlive a call. The clock and
    // the lock provider (when set) must outlive the library: queued writes use them until the
    // destructor has run them.
    explicit ClipLibrary(std::shared_ptr<ClipStore> store, const Clock& clock = Clock::system(),
                         QObject* parent = nullptr);
    // Runs the writes already submitted; drops their publication.
    ~ClipLibrary() override;

    void setLocker(const LockProvider* locker) { locker_ = locker; }
    void setSensitiveClassifier(SensitiveClassifier classifier) {
        sensitiveClassifier_ = std::move(classifier);
    }
    void setSensitivePolicy(SensitivePolicyFunction policy) { sensitivePolicy_ = std::move(policy); }
    void setLockRules(LockRulesFunction rules) { lockRules_ = std::move(rules); }
    void setEnricher(Enricher enricher) { enricher_ = std::move(enricher); }

    // ---- Observable state ----

    // Live clips in display order: pinned by pin order, then the most recently used first.
    const ClipHeaderList& headers() const { return headers_; }
    const std::vector<ClipCollection>& collections() const { return collections_; }
    // Moves by at least one after every change of the library's content.
    std::uint64_t revision() const { return revision_; }
    // Whether a search reads the copy of the list laid out for it (made a moment after the list
    // last changed, for long lists).
    bool searchColumnsReady() const;
    // The ids the last trash() moved.
    const std::vector<std::int64_t>& lastTrashed() const { return lastTrashed_; }
    const std::vector<SourceHint>& pendingHints() const { return pendingHints_; }
    const AssetStore& assets() const;
    // The store itself, for reads that run beside the write queue for a long time (an export on
    // a thread of its own).
    const std::shared_ptr<ClipStore>& sharedStore() const { return store_; }

    // ---- State and ingest ----

    // Classifies, scans, stores and publishes the draft on the write queue; the header arrives
    // in headers() later.
    void ingest(ClipDraft draft);
    void addText(std::string text, ClipSource source);
    void markUsed(std::int64_t id);
    // Reads the whole history off the main thread; `done` runs on the main thread afterwards.
    void load(std::function<void()> done = {});
    // The launch's load: the pinned and the most recently used clips first, then the rest of the
    // history in pages, each merged on the main thread in its own turn. `newestLoaded` runs once
    // the first page is in headers(), `done` once the whole history is. Meanwhile captures and
    // edits keep working, search also looks in the store for the clips not yet listed, and
    // header() finds them there. A load() meanwhile replaces the pages with the whole list.
    void loadNewestFirst(std::function<void()> newestLoaded, std::function<void()> done = {});
    // True while loadNewestFirst() is still bringing pages.
    bool isLoading() const { return paged_.has_value(); }
    // Tests: how long one turn compares a list that load() read with the shown one
    // (listCheckSlice unless set); zero compares one stride of headers a turn.
    void setListCheckSlice(std::chrono::nanoseconds slice) { listCheckSlice_ = slice; }
    // Replaces the clip's header, or adds it, in display order.
    void upsert(ClipHeader header);
    // Any thread, as long as the library exists.
    void enricherDidUpdate(ClipHeader header);
    // Runs `done` on the main thread once every write submitted so far has run and published.
    void afterPendingWrites(std::function<void()> done);

    // The rules a copy meets on its way in, as they stand now: ingest applies them to each
    // copy, an import to each clip it writes.
    ClipIntake intake() const;

    // ---- Source hints, maintenance and clearing ----

    // True when the report was written to a stored clip now, false when it is held back.
    bool receive(SourceHint hint);
    void matchPendingHint(const ClipHeader& header, const std::optional<std::string>& plainText);
    void applyHint(const SourceHint& hint, std::int64_t id);
    static std::string sha256Hex(std::string_view text);

    // Retention, then expired clips, then trash older than the trash period, then asset files
    // that no clip refers to, on the write queue. Run at launch and now and then. A large pass
    // runs as a chain of short jobs, each behind the writes submitted meanwhile, so captures
    // and edits never wait for all of it; the list loses the deleted clips a job at a time.
    // A call while a pass runs starts another after it (the latest settings win). `done`
    // (optional) runs on the main thread once the pass has ended and published.
    void maintain(RetentionPolicy policy, std::int64_t trashDays, std::function<void()> done = {});
    // True from maintain() until its pass (and any called meanwhile) has ended.
    bool isMaintaining() const { return maintenance_.has_value(); }
    // Deletes every due clip the store's expiry index finds, trashed and unloaded ones too.
    void removeExpired();
    void clearHistory(bool includingPinned);
    void emptyTrash();
    void removeClips(ClipKind kind, std::int64_t olderThanDays);

    // ---- Queries and edits ----

    std::vector<ClipHeader> search(const SearchQuery& query) const;
    // The same matches, cut after the first `limit`, with their full count: a list shown a
    // page at a time copies no more headers than it shows.
    SearchPage search(const SearchQuery& query, std::size_t limit) const;
    static SearchQuery merge(const SearchQuery& a, const SearchQuery& b);
    std::optional<ClipHeader> header(std::int64_t id) const;
    // Nothing of a locked clip while the unlock window is closed.
    std::vector<ClipItem> items(std::int64_t id) const;
    std::optional<std::string> fullText(std::int64_t id) const;
    static std::optional<std::string> plainText(const ClipItem& item);
    std::optional<std::string> previewText(std::int64_t id) const;
    std::optional<std::string> recognizedText(std::int64_t id) const;
    // The store's texts of a plain clip (ClipStore::texts); nothing for a locked clip or when
    // the store cannot read them.
    std::optional<ClipStore::ClipTexts> texts(std::int64_t id) const;
    std::optional<std::string> unlockedTitle(std::int64_t id) const;

    void togglePin(std::int64_t id);
    // `done` (optional), on the main thread once the store has answered.
    void toggleProtected(std::int64_t id, std::function<void(StoreResult<void>)> done = {});
    // The ids it will move to the trash: the listed live clips that are not protected. `done`
    // gets the store's answer; it is not called when that list is empty (nothing is written).
    std::vector<std::int64_t> trash(std::span<const std::int64_t> ids, EditDone done = {});
    // Restores lastTrashed() and empties it; `done` is not called when it was empty.
    void undoTrash(EditDone done = {});
    void restore(std::vector<std::int64_t> ids, EditDone done = {});
    // Seals the clips with the lock key (no unlock window needed). `done` runs on the main
    // thread; clips done before a failure stay locked.
    void lock(std::vector<std::int64_t> ids, LockDone done = {});
    // Opens the clips for good; does nothing while the unlock window is closed.
    void unlock(std::vector<std::int64_t> ids, LockDone done = {});
    void reloadCollections();
    void deleteCollection(std::int64_t id);
    // Collection edits on the write queue; collections() is republished after each. `done`
    // (optional) gets the store's answer on the main thread.
    using CollectionDone = std::function<void(StoreResult<void>)>;
    // The new collection goes after every other one.
    void createCollection(std::string name, std::optional<std::string> emoji, std::optional<std::string> query,
                          CollectionDone done = {});
    // Writes the collection's name, emoji, colour, query and order as given.
    void updateCollection(ClipCollection collection, CollectionDone done = {});
    // Swaps the collection with its neighbour `by` places later (earlier when negative), in
    // the order the store holds; nothing at either end.
    void moveCollection(std::int64_t id, int by, CollectionDone done = {});
    // `done`, on the main thread once the store has answered: success, or the store's error.
    using MembershipDone = std::function<void(StoreResult<void>)>;
    void setMembership(std::vector<std::int64_t> ids, std::int64_t collection, bool member,
                       MembershipDone done = {});
    // Off the main thread; `done` gets the report on the main thread, nothing when it failed.
    void storageStats(std::function<void(std::optional<StorageStats>)> done) const;
    // The most recently trashed clips, at most `shown` of them, and how many the trash holds.
    struct TrashSummary {
        std::vector<ClipHeader> newest;
        std::size_t count = 0;
    };
    // Off the main thread; `done` gets the summary on the main thread, an empty one when the
    // store could not be read.
    void trashSummary(std::size_t shown, std::function<void(TrashSummary)> done) const;

    // ---- Imports (ClipLibraryImport.cpp) ----

    // How an import ended: its summary, or the store's error (the clips written before it stay);
    // none when its progress cancelled it (the clips it added are gone again).
    using ImportOutcome = std::optional<std::expected<ImportSummary, StoreError>>;
    struct ImportHooks {
        // On the write queue after each clip, the share done; throwing TransferCancelled stops it.
        std::function<void(double)> progress;
        // On the write queue, once the import's last store call has run.
        std::function<void()> ended;
        // On the main thread, after the import's last publication.
        std::function<void(ImportOutcome)> done;
        // While the import runs, the committed clips are published at most this often (after the
        // first batch and at the end always): each publication moves much of a long list.
        std::chrono::milliseconds publishEvery{250};
    };
    // Writes the clips as Importer::import does, each by `intake`'s rules, on the write queue: a
    // job per store batch, each queued behind the writes submitted meanwhile, so a capture waits
    // for one batch at most. The committed batches' clips are published as any write's are, and a
    // cancel's deletions too.
    void importClips(std::vector<ImportedClip> clips, ClipIntake intake, ImportHooks hooks);

signals:
    void headersChanged();
    void collectionsChanged();
    void revisionChanged();
    void lastTrashedChanged();

private:
    struct IngestJob;

    void bumpRevision(std::uint64_t by = 1);
    void insertInOrder(ClipHeader header);
    void removeHeaders(const std::vector<std::int64_t>& ids);
    void setHeaders(ClipHeaderList headers);
    // Puts the list in place of the shown one, and tells of it unless it is the same.
    void replaceHeaders(ClipHeaderList headers, bool same);
    // A whole list read by load() is compared with the shown one a slice per turn: 100,000
    // headers of the same length take a frame or more to compare. Until it is in place the
    // outbox waits, so that what was written after the read is published after it. `then` runs
    // once the list is in place.
    struct ListCheck {
        ClipHeaderList headers;
        std::size_t checked = 0;       // leading positions found equal
        std::uint64_t listChanges = 0; // of the shown list when the check began
        std::function<void()> then;
        std::uint64_t number = 0; // its turns end once a later list has taken its place
    };
    std::optional<ListCheck> listCheck_;
    std::uint64_t listChecks_ = 0;
    std::chrono::nanoseconds listCheckSlice_ = listCheckSlice;
    void publishLoadedList(ClipHeaderList headers, std::function<void()> then);
    void continueListCheck(std::uint64_t number);
    // Once no list is being compared: the publications held meanwhile go out.
    void releaseHeldPublications();
    // The end of load() once its list is in place.
    void finishLoad(std::function<void()> done);
    void setCollections(std::vector<ClipCollection> collections);
    void setLastTrashed(std::vector<std::int64_t> ids);
    ClipHeaderList::iterator find(std::int64_t id);
    // A header as find() sees it, or while pages still come, a live clip the store holds.
    std::optional<ClipHeader> listedOrStored(std::int64_t id) const;

    // The maintenance pass: its jobs run on the write queue, their publication on the main thread.
    struct MaintenanceRun;
    struct MaintenanceRequest {
        RetentionPolicy policy;
        std::int64_t trashDays = 0;
        std::vector<std::function<void()>> waiters;
    };
    struct Maintenance {
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        std::vector<std::function<void()>> waiters;
        std::optional<MaintenanceRequest> next; // asked for while this one runs
    };
    void startMaintenance(MaintenanceRequest request);
    void finishMaintenance(bool failed);

    // Runs `read` with the store beside the write queue, not behind it; `done` gets its result
    // on the main thread, unless the library is gone by then.
    template <class Read, class Done> void readOffMain(Read read, Done done) const;

    // The paged load's steps: the reader runs on the write queue, the rest on the main thread.
    struct PageReader;
    void mergePage(std::uint64_t generation, StoreResult<ClipStore::HeaderPage> page);
    void finishPagedLoad();
    // The list as a search sees it now.
    ClipSearchEngine::List searchList() const;
    // How long the list stays still before the engine lays out its columns.
    static constexpr std::chrono::milliseconds columnsDelay{300};
    std::unique_ptr<ClipSearchEngine> searchEngine_;
    QTimer* columnsTimer_ = nullptr;
    // Lays out the columns a slice per turn of the main thread.
    void buildColumns();
    std::uint64_t listChanges_ = 0; // moves with every change of headers_

    // Runs `work` on the write queue; `publish` then gets its result on the main thread,
    // unless the library is gone by then.
    template <class Work, class Publish> void write(Work work, Publish publish);
    // Any thread: hands a publication to the main thread, in order. Publications that arrive
    // together run in one queued call; consecutive ingested headers are merged into the list
    // in one pass, so a burst of captures costs the main thread one pass, not one per clip.
    using Publication = std::move_only_function<void()>;
    void post(bool isIngest, Publication publication);
    void drainOutbox();
    void flushIngestBatch();
    // Clips in `added` were new to the store in this batch: not listed yet, so not looked for.
    void upsertBatch(std::vector<ClipHeader> headers, const SearchRanker::ClipIDs& added = {});
    // A write that failed: logged, and the list read again so it shows the store's state.
    void writeFailed(std::string_view operation, const StoreError& error);
    // A collection edit on the write queue, then collections() as the store holds them.
    void editCollections(std::function<StoreResult<void>(ClipStore&)> edit, std::string_view operation,
                         CollectionDone done);
    void matchPendingHash(const ClipHeader& header, const std::string& textHash);
    // The store's current header of each id, read on the write queue.
    static std::vector<ClipHeader> reread(const ClipStore& store, std::span<const std::int64_t> ids);
    void upsertAll(std::vector<ClipHeader> headers);
    // Upserts only the headers whose clip the list holds.
    void replaceListed(std::vector<ClipHeader> headers);
    // The completion of an edit that rereads its clips: replaces them, or reports the failure.
    auto replaceListedOrReport(std::string_view operation) {
        return [this, operation](StoreResult<std::vector<ClipHeader>> changed) {
            if (!changed) {
                writeFailed(operation, changed.error());
                return;
            }
            replaceListed(std::move(*changed));
        };
    }
    // The same, then `done` with the store's answer.
    auto replaceListedOrReport(std::string_view operation, std::function<void(StoreResult<void>)> done) {
        return [report = replaceListedOrReport(operation),
                done = std::move(done)](StoreResult<std::vector<ClipHeader>> changed) {
            // Reporting consumes the result, so the error is kept for `done`.
            std::optional<StoreError> failure;
            if (!changed) {
                failure = changed.error();
            }
            report(std::move(changed));
            if (done) {
                done(failure ? StoreResult<void>(std::unexpected(*failure)) : StoreResult<void>());
            }
        };
    }
    // The store's locked flag when the clip is not in memory.
    bool isLocked(std::int64_t id) const;
    // The cipher while the unlock window is open; none when it is closed.
    std::optional<KeychainCipher> openCipher() const;
    // Locking and unlocking, clip by clip: the headers changed so far and the first failure.
    struct LockBatch {
        std::vector<ClipHeader> headers;
        std::optional<LockFailure> failure;
    };
    static LockBatch changeEach(ClipStore& store, std::span<const std::int64_t> ids,
                                const std::function<StoreResult<void>(std::int64_t)>& change);
    void finishLockBatch(LockBatch batch, std::string_view operation, const LockDone& done);

    std::shared_ptr<ClipStore> store_;
    const Clock& clock_;

    struct Outgoing {
        bool isIngest = false;
        Publication publication;
    };
    std::mutex outboxMutex_;
    std::vector<Outgoing> outbox_;
    bool drainPosted_ = false;
    struct Ingested {
        ClipHeader header;
        std::optional<std::string> textHash;
        bool added = false; // new to the store
    };
    std::vector<Ingested> ingestBatch_; // main thread, inside drainOutbox() only

    std::unique_ptr<SerialQueue> writeQueue_; // drained by the destructor before anything goes

    ClipHeaderList headers_;
    // While loadNewestFirst()'s pages come.
    struct PagedLoad {
        std::uint64_t generation = 0;
        // Tells the page reader on the write queue to stop reading.
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        bool newestShown = false;
        std::vector<std::function<void()>> newestWaiters;
        std::vector<std::function<void()>> doneWaiters;
        // Clips put into the list meanwhile by a capture or an edit: the list's header is the
        // newer one, so a later page's copy is dropped.
        std::unordered_set<std::int64_t> touched;
    };
    std::optional<PagedLoad> paged_;
    std::optional<Maintenance> maintenance_;
    std::uint64_t loadGeneration_ = 0;
    std::vector<ClipCollection> collections_;
    std::uint64_t revision_ = 0;
    std::vector<std::int64_t> lastTrashed_;
    std::vector<SourceHint> pendingHints_;

    const LockProvider* locker_ = nullptr;
    SensitiveClassifier sensitiveClassifier_;
    SensitivePolicyFunction sensitivePolicy_;
    LockRulesFunction lockRules_;
    Enricher enricher_;
};

} // namespace orvel
