#include "OrvelServices/History/ClipLibrary.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelCore/Secrets/SensitiveDetector.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipIntake.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/History/SerialQueue.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvel {

const Logger libraryLog{"library"};

namespace {

// What the write queue learns from one draft.
struct IngestOutcome {
    std::optional<ClipHeader> header;
    std::optional<std::string> textHash; // of the draft's trimmed plain text, for source hints
    bool reload = false;                 // the store holds a clip the list cannot be told about
};

} // namespace

struct ClipLibrary::IngestJob {
    ClipDraft draft;
    ClipIntake intake;

    IngestOutcome run(ClipStore& store) {
        IngestOutcome outcome;
        ClipIntake::Written written = intake.write(store, draft);
        if (written.error) {
            libraryLog.error("insert failed: {}", written.error->description());
        }
        if (!written.inserted) {
            outcome.reload = written.storeChanged;
            return outcome;
        }
        if (draft.plainText) {
            outcome.textHash = sha256Hex(Text::trimmed(*draft.plainText));
        }
        outcome.header = std::move(written.inserted->header);
        return outcome;
    }
};

ClipLibrary::SensitiveClassifier
ClipLibrary::detectorClassifier(std::vector<SensitivePattern> extraPatterns) {
    return [patterns = std::make_shared<const std::vector<SensitivePattern>>(std::move(extraPatterns))](
               std::string_view text) -> std::optional<std::string> {
        if (const auto kind = SensitiveDetector::classify(text, *patterns)) {
            return std::string(rawValue(*kind));
        }
        return std::nullopt;
    };
}

ClipLibrary::ClipLibrary(std::shared_ptr<ClipStore> store, const Clock& clock, QObject* parent)
    : QObject(parent), store_(std::move(store)), clock_(clock),
      writeQueue_(std::make_unique<SerialQueue>(std::string(writeQueueLabel))),
      sensitivePolicy_([] { return SensitivePolicy{}; }), lockRules_([] { return std::vector<LockRule>(); }) {
    // Whatever changes the list says so; a ranking kept for the next keystroke holds only
    // while the list is the one it was made over.
    connect(this, &ClipLibrary::headersChanged, this, [this] { ++listChanges_; });
    columnsTimer_ = new QTimer(this);
    columnsTimer_->setSingleShot(true);
    columnsTimer_->setInterval(columnsDelay);
    connect(columnsTimer_, &QTimer::timeout, this, &ClipLibrary::buildColumns);
    // A long list's search copy is made again once the list is still (a burst of changes, an
    // import, restarts the wait).
    const auto listMoved = [this] {
        if (headers_.size() >= columnsFrom) {
            columnsTimer_->start();
        }
    };
    connect(this, &ClipLibrary::headersChanged, this, listMoved);
    connect(this, &ClipLibrary::revisionChanged, this, listMoved);
}

ClipLibrary::~ClipLibrary() {
    if (paged_) {
        paged_->stop->store(true); // the pages left are not read
    }
    if (maintenance_) {
        maintenance_->stop->store(true); // the next launch's pass finishes what this one left
    }
    // Runs the submitted writes now, while the library still exists for their queued calls
    // to name; Qt drops those calls with the object.
    writeQueue_.reset();
}

const AssetStore& ClipLibrary::assets() const {
    return store_->assets();
}

// ---- Display order ----

void ClipLibrary::bumpRevision(std::uint64_t by) {
    revision_ += by;
    emit revisionChanged();
}

std::vector<ClipHeader>::iterator ClipLibrary::find(std::int64_t id) {
    return std::ranges::find(headers_, id, &ClipHeader::id);
}

void ClipLibrary::insertInOrder(ClipHeader header) {
    if (paged_) {
        paged_->touched.insert(header.id);
    }
    const auto at = std::ranges::find_if(
        headers_, [&](const ClipHeader& existing) { return SearchRanker::defaultOrder(header, existing); });
    headers_.insert(at, std::move(header));
}

void ClipLibrary::upsert(ClipHeader header) {
    std::erase_if(headers_, [&](const ClipHeader& existing) { return existing.id == header.id; });
    insertInOrder(std::move(header));
    emit headersChanged();
    bumpRevision();
}

// The same list as upserting one after the other: a new header goes before the first one it
// precedes, after those it ties with, and a later header of the same clip replaces an earlier
// one. The list is kept sorted, so that is one stable merge.
void ClipLibrary::upsertBatch(std::vector<ClipHeader> headers) {
    if (headers.size() < 2) {
        upsertAll(std::move(headers));
        return;
    }
    const std::uint64_t count = headers.size();
    std::unordered_map<std::int64_t, std::size_t> last;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        last[headers[i].id] = i;
    }
    std::vector<ClipHeader> fresh;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (last[headers[i].id] == i) {
            fresh.push_back(std::move(headers[i]));
        }
    }
    std::erase_if(headers_, [&](const ClipHeader& existing) { return last.contains(existing.id); });
    if (paged_) {
        for (const ClipHeader& header : fresh) {
            paged_->touched.insert(header.id);
        }
    }
    std::ranges::stable_sort(fresh, SearchRanker::defaultOrder);
    std::vector<ClipHeader> merged;
    merged.reserve(headers_.size() + fresh.size());
    std::ranges::merge(std::make_move_iterator(headers_.begin()), std::make_move_iterator(headers_.end()),
                       std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
                       std::back_inserter(merged), SearchRanker::defaultOrder);
    headers_ = std::move(merged);
    emit headersChanged();
    bumpRevision(count);
}

void ClipLibrary::replaceListed(std::vector<ClipHeader> headers) {
    for (ClipHeader& header : headers) {
        // While pages come, an unlisted clip may be one not read yet: its new state goes in now,
        // because a page read before its change may not hold it any more (a pinned clip moves to
        // the first page, which has come already). The reread headers are live ones only.
        if (paged_ || find(header.id) != headers_.end()) {
            upsert(std::move(header));
        }
    }
}

void ClipLibrary::upsertAll(std::vector<ClipHeader> headers) {
    for (ClipHeader& header : headers) {
        upsert(std::move(header));
    }
}

void ClipLibrary::removeHeaders(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) {
        return;
    }
    const std::unordered_set<std::int64_t> gone(ids.begin(), ids.end());
    // Searched from the end, where the least recently used clips that retention deletes are: a
    // batch of them costs its own length, not a pass over a large list. Ids not listed (trashed
    // clips) make it look at every header.
    std::size_t found = 0;
    auto first = headers_.end();
    for (auto at = headers_.end(); at != headers_.begin() && found < gone.size();) {
        --at;
        if (gone.contains(at->id)) {
            ++found;
            first = at;
        }
    }
    if (found == 0) {
        return;
    }
    headers_.erase(std::remove_if(first, headers_.end(),
                                  [&](const ClipHeader& header) { return gone.contains(header.id); }),
                   headers_.end());
    emit headersChanged();
}

void ClipLibrary::setHeaders(std::vector<ClipHeader> headers) {
    const bool same = headers == headers_;
    replaceHeaders(std::move(headers), same);
}

void ClipLibrary::replaceHeaders(std::vector<ClipHeader> headers, bool same) {
    // The list that goes is freed on the write queue: 100,000 headers take the main thread
    // several milliseconds to free, and their memory goes back to the system in one piece.
    const auto freeLater = [this](std::vector<ClipHeader> gone) {
        if (gone.capacity() > 0) {
            writeQueue_->async([gone = std::move(gone)] {});
        }
    };
    if (same) {
        freeLater(std::move(headers));
        return;
    }
    freeLater(std::exchange(headers_, std::move(headers)));
    emit headersChanged();
}

void ClipLibrary::publishLoadedList(std::vector<ClipHeader> headers, std::function<void()> then) {
    // A list read later supersedes one still being compared; what waited for that one runs too.
    if (listCheck_) {
        then = [earlier = std::move(listCheck_->then), later = std::move(then)]() mutable {
            earlier();
            later();
        };
        listCheck_.reset();
    }
    if (headers.size() != headers_.size()) {
        replaceHeaders(std::move(headers), false);
        then();
        releaseHeldPublications();
        return;
    }
    listCheck_.emplace(ListCheck{std::move(headers), 0, listChanges_, std::move(then), ++listChecks_});
    continueListCheck(listChecks_);
}

void ClipLibrary::continueListCheck(std::uint64_t number) {
    if (!listCheck_ || listCheck_->number != number) {
        return; // superseded by a later list
    }
    // Headers compared between two looks at the clock.
    constexpr std::size_t stride = 1024;
    ListCheck& check = *listCheck_;
    const std::size_t count = check.headers.size();
    // A list changed meanwhile (a capture, an enriched clip) is not the one the check began with.
    bool same = check.listChanges == listChanges_ && headers_.size() == count;
    const auto started = std::chrono::steady_clock::now();
    while (same && check.checked < count) {
        const std::size_t end = std::min(count, check.checked + stride);
        same = std::equal(check.headers.begin() + std::ptrdiff_t(check.checked),
                          check.headers.begin() + std::ptrdiff_t(end), headers_.begin() + std::ptrdiff_t(check.checked));
        check.checked = end;
        if (same && end < count && std::chrono::steady_clock::now() - started >= listCheckSlice_) {
            QMetaObject::invokeMethod(this, [this, number] { continueListCheck(number); }, Qt::QueuedConnection);
            return;
        }
    }
    ListCheck done = std::move(check);
    listCheck_.reset();
    replaceHeaders(std::move(done.headers), same);
    done.then();
    releaseHeldPublications();
}

void ClipLibrary::releaseHeldPublications() {
    std::lock_guard lock(outboxMutex_);
    if (!outbox_.empty() && !drainPosted_) {
        drainPosted_ = true;
        MainThreadReply(this).post([](ClipLibrary& library) { library.drainOutbox(); });
    }
}

void ClipLibrary::setCollections(std::vector<ClipCollection> collections) {
    if (collections == collections_) {
        return;
    }
    collections_ = std::move(collections);
    emit collectionsChanged();
}

void ClipLibrary::setLastTrashed(std::vector<std::int64_t> ids) {
    if (ids == lastTrashed_) {
        return;
    }
    lastTrashed_ = std::move(ids);
    emit lastTrashedChanged();
}

// ---- Writes ----

void ClipLibrary::writeFailed(std::string_view operation, const StoreError& error) {
    libraryLog.error("{} failed: {}", operation, error.description());
    load();
}

std::vector<ClipHeader> ClipLibrary::reread(const ClipStore& store, std::span<const std::int64_t> ids) {
    auto live = store.liveHeaders(ids);
    if (!live) {
        return {};
    }
    // In the order asked for.
    std::unordered_map<std::int64_t, std::size_t> position;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        position.try_emplace(ids[i], i);
    }
    std::ranges::sort(*live, {}, [&](const ClipHeader& header) { return position[header.id]; });
    return std::move(*live);
}

void ClipLibrary::afterPendingWrites(std::function<void()> done) {
    write([](ClipStore&) { return true; },
          [done = std::move(done)](bool) {
              if (done) {
                  done();
              }
          });
}

// ---- Ingest ----

ClipIntake ClipLibrary::intake() const {
    return ClipIntake(sensitiveClassifier_, sensitivePolicy_(), lockRules_(), locker_, clock_);
}

void ClipLibrary::ingest(ClipDraft draft) {
    IngestJob job{std::move(draft), intake()};
    writeQueue_->async([this, store = store_, job = std::move(job)]() mutable {
        IngestOutcome outcome = job.run(*store);
        if (outcome.header) {
            post(true,
                 [this, header = std::move(*outcome.header), hash = std::move(outcome.textHash)]() mutable {
                     ingestBatch_.push_back({std::move(header), std::move(hash)});
                 });
        } else if (outcome.reload) {
            post(false, [this] { load(); });
        }
    });
}

void ClipLibrary::post(bool isIngest, Publication publication) {
    std::lock_guard lock(outboxMutex_);
    outbox_.push_back({isIngest, std::move(publication)});
    if (!drainPosted_) {
        drainPosted_ = true;
        // The destructor runs every queued job before the object goes, so the library is
        // still whole here.
        MainThreadReply(this).post([](ClipLibrary& library) { library.drainOutbox(); });
    }
}

void ClipLibrary::drainOutbox() {
    std::vector<Outgoing> arrived;
    {
        std::lock_guard lock(outboxMutex_);
        drainPosted_ = false;
        if (listCheck_) {
            return; // the end of the check drains what waits
        }
        arrived.swap(outbox_);
    }
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        if (!arrived[i].isIngest) {
            flushIngestBatch();
        }
        arrived[i].publication();
        // Pages of a launch's load that piled up while the main thread was busy are merged a
        // few per turn, so no turn of the event loop runs much longer than a frame's half. A
        // loaded list still being compared holds back the rest.
        if (i + 1 < arrived.size() && (listCheck_ || std::chrono::steady_clock::now() - started > drainSlice)) {
            flushIngestBatch();
            std::lock_guard lock(outboxMutex_);
            outbox_.insert(outbox_.begin(), std::make_move_iterator(arrived.begin() + std::ptrdiff_t(i + 1)),
                           std::make_move_iterator(arrived.end()));
            if (!drainPosted_ && !listCheck_) {
                drainPosted_ = true;
                MainThreadReply(this).post([](ClipLibrary& library) { library.drainOutbox(); });
            }
            return;
        }
    }
    flushIngestBatch();
}

// Publishes ingested clips: into the list, then to the waiting source hints and enrichment.
void ClipLibrary::flushIngestBatch() {
    if (ingestBatch_.empty()) {
        return;
    }
    std::vector<Ingested> batch = std::exchange(ingestBatch_, {});
    std::vector<ClipHeader> headers;
    headers.reserve(batch.size());
    for (const Ingested& ingested : batch) {
        headers.push_back(ingested.header);
    }
    upsertBatch(std::move(headers));
    for (const Ingested& ingested : batch) {
        if (ingested.textHash) {
            matchPendingHash(ingested.header, *ingested.textHash);
        }
        if (enricher_.enqueue) {
            enricher_.enqueue(ingested.header);
        }
    }
}

void ClipLibrary::addText(std::string text, ClipSource source) {
    ClipDraft draft;
    ClipItem item;
    item.representations.push_back({std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())});
    draft.items.push_back(std::move(item));
    draft.source = std::move(source);
    draft.capturedAt = clock_.now();
    draft.plainText = std::move(text);
    ingest(std::move(draft));
}

void ClipLibrary::markUsed(std::int64_t id) {
    ClipHeader header;
    if (const auto found = find(id); found != headers_.end()) {
        header = std::move(*found);
        headers_.erase(found);
    } else if (auto stored = listedOrStored(id)) {
        header = std::move(*stored); // a clip the pages have not brought yet
    } else {
        return;
    }
    const Date now = clock_.now();
    header.lastUsedAt = now;
    insertInOrder(std::move(header));
    emit headersChanged();
    bumpRevision();
    write([id, now](ClipStore& store) { return store.markUsed(id, now); },
          [this](StoreResult<void> done) {
              if (!done) {
                  writeFailed("marking a clip as used", done.error());
              }
          });
}

// Pages are read on the write queue, each read queueing the next behind the writes submitted
// meanwhile: a read sees every write submitted before it, and its publication lands after
// theirs. So a page never holds a clip trashed before it was read, and a clip a capture or edit
// moved into the list meanwhile is the only kind of duplicate there is (see PagedLoad::touched).
struct ClipLibrary::PageReader {
    ClipLibrary* library;
    SerialQueue* queue; // the reader runs on it, so it exists while the reader does
    std::shared_ptr<ClipStore> store;
    std::shared_ptr<std::atomic<bool>> stop;
    std::uint64_t generation;

    void readAfter(ClipStore::HeaderCursor after) const {
        queue->async([reader = *this, after] { reader.read(after); });
    }

    void read(ClipStore::HeaderCursor after) const {
        if (stop->load()) {
            return;
        }
        auto page = store->headerPage(after, loadPageSize);
        const std::optional<ClipStore::HeaderCursor> next = page ? page->next : std::nullopt;
        library->post(false, [library = library, generation = generation, page = std::move(page)]() mutable {
            library->mergePage(generation, std::move(page));
        });
        if (next && !stop->load()) {
            readAfter(*next);
        }
    }
};

void ClipLibrary::loadNewestFirst(std::function<void()> newestLoaded, std::function<void()> done) {
    if (paged_) {
        // One already runs: these wait for it.
        if (paged_->newestShown) {
            if (newestLoaded) {
                newestLoaded();
            }
        } else {
            paged_->newestWaiters.push_back(std::move(newestLoaded));
        }
        paged_->doneWaiters.push_back(std::move(done));
        return;
    }
    paged_.emplace();
    paged_->generation = ++loadGeneration_;
    paged_->newestWaiters.push_back(std::move(newestLoaded));
    paged_->doneWaiters.push_back(std::move(done));
    const std::uint64_t generation = paged_->generation;
    struct Newest {
        StoreResult<ClipStore::HeaderPage> page;
        StoreResult<std::vector<ClipCollection>> collections;
    };
    write([](ClipStore& store) { return Newest{store.headerPage(std::nullopt, newestPageSize), store.collections()}; },
          [this, generation](Newest newest) {
              if (!paged_ || paged_->generation != generation) {
                  return; // a whole-list load took over
              }
              std::optional<ClipStore::HeaderCursor> next;
              if (newest.page) {
                  next = newest.page->next;
                  setHeaders(std::move(newest.page->headers));
                  // Room for every page at once: the list is never moved while they come.
                  headers_.reserve(newest.page->liveClips + newestPageSize);
              } else {
                  libraryLog.error("reading the history failed: {}", newest.page.error().description());
              }
              if (newest.collections) {
                  setCollections(std::move(*newest.collections));
              }
              // Everything listed now was read after every write published so far.
              paged_->touched.clear();
              paged_->newestShown = true;
              bumpRevision();
              for (auto& waiter : std::exchange(paged_->newestWaiters, {})) {
                  if (waiter) {
                      waiter();
                  }
              }
              if (!paged_ || paged_->generation != generation) {
                  return;
              }
              if (next) {
                  PageReader{this, writeQueue_.get(), store_, paged_->stop, generation}.readAfter(*next);
              } else {
                  finishPagedLoad();
              }
          });
}

void ClipLibrary::mergePage(std::uint64_t generation, StoreResult<ClipStore::HeaderPage> read) {
    if (!paged_ || paged_->generation != generation) {
        return;
    }
    if (!read) {
        // The whole-list read then ends the paged load, or keeps what is shown.
        writeFailed("reading the history", read.error());
        return;
    }
    std::vector<ClipHeader> page = std::move(read->headers);
    std::erase_if(page, [&](const ClipHeader& header) { return paged_->touched.contains(header.id); });
    if (!page.empty()) {
        // The page sorts after what is listed, except for the few clips moved there meanwhile.
        const auto from =
            std::upper_bound(headers_.begin(), headers_.end(), page.front(), SearchRanker::defaultOrder);
        std::vector<ClipHeader> tail(std::make_move_iterator(from), std::make_move_iterator(headers_.end()));
        headers_.erase(from, headers_.end());
        // Grown by doubling: reserving the exact size would move the whole list for every page.
        if (const std::size_t needed = headers_.size() + tail.size() + page.size(); needed > headers_.capacity()) {
            headers_.reserve(std::max(needed, 2 * headers_.capacity()));
        }
        std::ranges::merge(std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()),
                           std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()),
                           std::back_inserter(headers_), SearchRanker::defaultOrder);
        emit headersChanged();
        bumpRevision();
    }
    if (!read->next) {
        finishPagedLoad();
    }
}

void ClipLibrary::finishPagedLoad() {
    PagedLoad finished = std::move(*paged_);
    paged_.reset();
    finished.stop->store(true);
    if (enricher_.backfill) {
        enricher_.backfill(headers_, backfillLimit);
    }
    if (!finished.newestShown) {
        for (auto& waiter : finished.newestWaiters) {
            if (waiter) {
                waiter();
            }
        }
    }
    for (auto& waiter : finished.doneWaiters) {
        if (waiter) {
            waiter();
        }
    }
}

std::optional<ClipHeader> ClipLibrary::listedOrStored(std::int64_t id) const {
    if (const auto found = std::ranges::find(headers_, id, &ClipHeader::id); found != headers_.end()) {
        return *found;
    }
    if (!paged_) {
        return std::nullopt;
    }
    auto stored = store_->liveHeaders(std::span(&id, 1));
    if (!stored || stored->empty()) {
        return std::nullopt;
    }
    return std::move(stored->front());
}

void ClipLibrary::load(std::function<void()> done) {
    struct Loaded {
        StoreResult<std::vector<ClipHeader>> headers;
        StoreResult<std::vector<ClipCollection>> collections;
    };
    write(
        [](ClipStore& store) {
            Loaded loaded{store.allHeaders(), store.collections()};
            if (loaded.headers) {
                loaded.headers->shrink_to_fit();
            }
            return loaded;
        },
        [this, done = std::move(done)](Loaded loaded) mutable {
            auto rest = [this, done = std::move(done), collections = std::move(loaded.collections)]() mutable {
                if (collections) {
                    setCollections(std::move(*collections));
                }
                bumpRevision();
                finishLoad(std::move(done));
            };
            // A failed read keeps what the list shows: an empty history would look like lost clips.
            if (loaded.headers) {
                publishLoadedList(std::move(*loaded.headers), std::move(rest));
            } else {
                libraryLog.error("reading the history failed: {}", loaded.headers.error().description());
                rest();
            }
        });
}

void ClipLibrary::finishLoad(std::function<void()> done) {
    // The whole list is here: a paged load still running has nothing left to bring.
    if (paged_) {
        finishPagedLoad();
    } else if (enricher_.backfill) {
        // In a turn of its own: looking through 100,000 headers is most of a frame.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (enricher_.backfill) {
                    enricher_.backfill(headers_, backfillLimit);
                }
            },
            Qt::QueuedConnection);
    }
    if (done) {
        done();
    }
}

void ClipLibrary::enricherDidUpdate(ClipHeader header) {
    MainThreadReply(this).post(
        [header = std::move(header)](ClipLibrary& library) mutable { library.upsert(std::move(header)); });
}

} // namespace orvel
