// The write queue: ingest, use marks, and the publication of what the queue wrote.

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipIntake.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/History/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace orvel {

const Logger libraryLog{"library"};

namespace {

// What the write queue learns from one draft.
struct IngestOutcome {
    std::optional<ClipHeader> header;
    std::optional<std::string> textHash; // of the draft's trimmed plain text, for source hints
    bool added = false;                  // a new clip, not a copy of a stored one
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
        outcome.added = written.inserted->outcome == ClipStore::InsertResult::Outcome::inserted;
        outcome.header = std::move(written.inserted->header);
        return outcome;
    }
};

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
                 [this, header = std::move(*outcome.header), hash = std::move(outcome.textHash),
                  added = outcome.added]() mutable {
                     ingestBatch_.push_back({std::move(header), std::move(hash), added});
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
    SearchRanker::ClipIDs added;
    for (const Ingested& ingested : batch) {
        headers.push_back(ingested.header);
        if (ingested.added) {
            added.insert(ingested.header.id);
        }
    }
    upsertBatch(std::move(headers), added);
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

void ClipLibrary::releaseHeldPublications() {
    std::lock_guard lock(outboxMutex_);
    if (!outbox_.empty() && !drainPosted_) {
        drainPosted_ = true;
        MainThreadReply(this).post([](ClipLibrary& library) { library.drainOutbox(); });
    }
}

} // namespace orvel
