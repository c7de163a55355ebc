// Queries and edits.

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Search/QueryParser.h"
#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/Lock/LockProvider.h"

#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <limits>
#include <numeric>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

namespace orvel {
namespace {

// The cipher while the unlock window is open; none when it is closed.
std::optional<KeychainCipher> openCipher(const LockProvider* locker) {
    return locker != nullptr ? locker->cipher() : std::nullopt;
}

// A locked clip's title and preview text, read through the open cipher.
std::optional<ClipStore::LockedPreview> lockedPreview(const ClipStore& store, const LockProvider* locker,
                                                      std::int64_t id) {
    const std::optional<KeychainCipher> cipher = openCipher(locker);
    if (!cipher) {
        return std::nullopt;
    }
    return store.lockedPreview(id, *cipher).value_or(std::nullopt);
}

std::string hyphenated(std::string text) {
    std::ranges::replace(text, ' ', '-');
    return text;
}

// Candidate lists shorter than this are ranked on the calling thread alone.
constexpr std::size_t parallelRankingFrom = 8'192;
// Longer ones are cut in chunks of this many, which the calling thread and the search threads
// take in turn: a thread that wakes late, or is kept off its core, finds the work done instead of
// holding the keystroke up.
constexpr std::size_t rankingChunk = 4'096;
constexpr std::size_t rankingThreadsAtMost = 8;

// The threads of every search, kept between keystrokes: starting a thread for each chunk of
// each keystroke cost more than some chunks take. One more than the rankers, for the full-text
// look-up that runs beside them; never shared with work that could keep a keystroke waiting.
QThreadPool& searchPool() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(static_cast<int>(rankingThreadsAtMost) + 1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

template <class Work> auto onSearchPool(Work work) -> std::future<decltype(work())> {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto result = task->get_future();
    searchPool().start([task] { (*task)(); });
    return result;
}

} // namespace

// The full-text look-up running beside the scan. Chunks of the scan ask from several threads
// whether it has answered; the first that finds it has makes the set they all test against.
class PendingHits {
public:
    using Stop = std::shared_ptr<std::atomic<bool>>;
    PendingHits(std::future<std::optional<SearchRanker::ClipIDs>> lookup, Stop stop)
        : lookup_(std::move(lookup)), stop_(std::move(stop)) {}
    PendingHits(const PendingHits&) = delete;
    PendingHits& operator=(const PendingHits&) = delete;
    // Once no search needs the answer, the look-up stops instead of holding a search thread
    // through the next keystrokes.
    ~PendingHits() { abandon(); }
    // Its answer is no longer needed to rank: kept only for asking whether it has answered.
    void abandon() const { stop_->store(true); }

    // Null while the look-up is still running.
    const SearchRanker::HitSet* setIfReady() const {
        if (resolved_.load(std::memory_order_acquire)) {
            return &set_;
        }
        const std::lock_guard lock(mutex_);
        if (!resolved_ && lookup_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return nullptr;
        }
        resolve();
        return &set_;
    }
    const SearchRanker::HitSet& set() const {
        const std::lock_guard lock(mutex_);
        resolve();
        return set_;
    }
    const std::optional<SearchRanker::ClipIDs>& ids() const {
        set();
        return ids_;
    }
    // Whether it has answered, without waiting, with fewer ids than `limit`: every clip that
    // holds its terms.
    bool answeredInFull(std::int64_t limit) const {
        return setIfReady() != nullptr && ids_ && std::cmp_less(ids_->size(), limit);
    }

private:
    void resolve() const {
        if (!resolved_) {
            ids_ = lookup_.get();
            set_ = SearchRanker::HitSet(ids_);
            resolved_.store(true, std::memory_order_release);
        }
    }

    mutable std::mutex mutex_;
    mutable std::future<std::optional<SearchRanker::ClipIDs>> lookup_;
    mutable std::atomic<bool> resolved_ = false;
    mutable std::optional<SearchRanker::ClipIDs> ids_;
    mutable SearchRanker::HitSet set_;
    Stop stop_;
};

namespace {

const SearchRanker::HitSet noHits;

// The ranker's result over `candidates` (ascending positions), worked out in chunks at once, into
// `scratch`'s best and matched. Scores depend on each header alone and the order is total, so every
// header of the overall best `limit` is among the best `limit` of its chunk; the best of those is
// exactly the overall result.
void rankInChunks(ClipLibrary::RankingScratch& scratch, const SearchRanker::SearchColumns* columns,
                  std::span<const ClipHeader> headers,
                  std::span<const std::int32_t> candidates, const SearchQuery& query, const PendingHits* hits,
                  Date now, std::size_t limit, double floorFrom = -std::numeric_limits<double>::infinity()) {
    const std::size_t threads =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), rankingThreadsAtMost);
    const bool parallel = threads > 1 && candidates.size() >= parallelRankingFrom;
    const std::size_t chunkSize = parallel ? rankingChunk : std::max<std::size_t>(candidates.size(), 1);
    const std::size_t chunkCount = (candidates.size() + chunkSize - 1) / chunkSize;
    if (scratch.chunks.size() < chunkCount) {
        scratch.chunks.resize(chunkCount);
    }
    // Shared with the search threads, which may start only after the last chunk is done: they
    // then find nothing left and touch nothing but this.
    struct Scan {
        std::function<void(std::size_t)> rankChunk; // called only for chunks not yet done
        SearchRanker::Floor floor;
        std::size_t count = 0;
        std::atomic<std::size_t> next = 0;
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;
        // The chunks' best so far, at most the limit: once it holds that many, their worst is a
        // floor for every chunk still to come. A chunk alone rarely finds enough for one when
        // few headers hold every term, and those are the searches that need it most.
        std::mutex pooledMutex;
        std::vector<SearchRanker::Scored>* pooled = nullptr;

        // `best` is best first; only what passes the floor can lift it.
        void pool(std::span<const SearchRanker::Scored> best, std::size_t limit) {
            const double below = floor.score();
            const auto passing =
                std::ranges::find_if(best, [&](const SearchRanker::Scored& entry) { return entry.score < below; });
            if (passing == best.begin()) {
                return;
            }
            const std::lock_guard lock(pooledMutex);
            pooled->insert(pooled->end(), best.begin(), passing);
            if (pooled->size() >= limit) {
                const auto worst = pooled->begin() + static_cast<std::ptrdiff_t>(limit - 1);
                std::ranges::nth_element(*pooled, worst, SearchRanker::before);
                pooled->resize(limit);
                floor.raise(pooled->back().score);
            }
        }

        void work() {
            for (std::size_t chunk = next++; chunk < count; chunk = next++) {
                rankChunk(chunk);
                const std::lock_guard lock(mutex);
                if (++done == count) {
                    finished.notify_all();
                }
            }
        }
    };
    auto scan = std::make_shared<Scan>();
    scan->count = chunkCount;
    scan->floor.raise(floorFrom);
    scratch.best.clear(); // its room holds the pool until the merge
    scan->pooled = &scratch.best;
    scan->rankChunk = [&](std::size_t chunk) {
        const std::size_t start = chunk * chunkSize;
        // Worked on apart from its neighbours: their vectors' ends share cache lines, and the
        // threads writing them would take those lines from each other at every match.
        SearchRanker::Pass pass = std::move(scratch.chunks[chunk]);
        const SearchRanker::HitSet* known = hits != nullptr ? hits->setIfReady() : &noHits;
        const auto part = candidates.subspan(start, std::min(chunkSize, candidates.size() - start));
        if (columns != nullptr) {
            SearchRanker::scorePass(pass, *columns, headers, part, query, known, now, limit, &scan->floor);
        } else {
            SearchRanker::scorePass(pass, headers, part, query, known, now, limit, &scan->floor);
        }
        // Its headers that wait for the full-text hits are decided now if they are in.
        if (!pass.pending.empty()) {
            if (const SearchRanker::HitSet* arrived = hits->setIfReady()) {
                SearchRanker::settle(pass, *arrived, limit);
            }
        }
        if (chunkCount > 1 && limit > 0 && !pass.best.empty()) {
            scan->pool(pass.best, limit);
        }
        scratch.chunks[chunk] = std::move(pass);
    };
    for (std::size_t helper = 1; helper < std::min(threads, chunkCount); ++helper) {
        searchPool().start([scan] { scan->work(); });
    }
    scan->work();
    {
        std::unique_lock lock(scan->mutex);
        scan->finished.wait(lock, [&] { return scan->done == scan->count; });
    }
    const std::span<SearchRanker::Pass> chunks(scratch.chunks.data(), chunkCount);
    const auto merge = [&] {
        scratch.best.clear();
        for (const SearchRanker::Pass& pass : chunks) {
            scratch.best.insert(scratch.best.end(), pass.best.begin(), pass.best.end());
        }
        SearchRanker::keepBest(scratch.best, limit);
    };
    merge();
    // Headers still waiting for the full-text hits matter only if they could pass the worst of
    // the best found without them; the look-up is waited for only then.
    const double floor = std::max(floorFrom, limit > 0 && scratch.best.size() >= limit
                                                 ? scratch.best.back().score
                                                 : -std::numeric_limits<double>::infinity());
    bool settled = false;
    for (SearchRanker::Pass& pass : chunks) {
        if (!pass.pending.empty() && !SearchRanker::settleBelow(pass, floor)) {
            SearchRanker::settle(pass, hits->set(), limit);
            settled = true;
        }
    }
    if (settled) {
        merge();
    }
    scratch.matched.clear();
    for (const SearchRanker::Pass& pass : chunks) {
        scratch.matched.insert(scratch.matched.end(), pass.matched.begin(), pass.matched.end());
    }
}

// Adds another part of the list's scored best and matches (ascending) to `scratch`'s: the best of
// both are the best overall. The merge of the matches is written into `scratch.rest`'s room.
void absorb(ClipLibrary::RankingScratch& scratch, std::span<const SearchRanker::Scored> best,
            std::span<const std::int32_t> matched, std::size_t limit) {
    scratch.best.insert(scratch.best.end(), best.begin(), best.end());
    SearchRanker::keepBest(scratch.best, limit);
    scratch.rest.clear();
    std::ranges::merge(scratch.matched, matched, std::back_inserter(scratch.rest));
    std::swap(scratch.matched, scratch.rest);
}

template <class T> std::vector<T> unionOf(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

} // namespace

// ---- Search ----

SearchQuery ClipLibrary::merge(const SearchQuery& a, const SearchQuery& b) {
    SearchQuery merged = a;
    merged.terms = unionOf(a.terms, b.terms);
    merged.kinds.insert(b.kinds.begin(), b.kinds.end());
    merged.apps = unionOf(a.apps, b.apps);
    merged.sites = unionOf(a.sites, b.sites);
    merged.pinnedOnly = a.pinnedOnly || b.pinnedOnly;
    merged.lockedOnly = a.lockedOnly || b.lockedOnly;
    merged.collectionIDs.insert(b.collectionIDs.begin(), b.collectionIDs.end());
    if (b.dateRange) {
        merged.dateRange = b.dateRange;
        if (a.dateRange) {
            const Date start = std::max(a.dateRange->start, b.dateRange->start);
            const Date end = std::min(a.dateRange->end, b.dateRange->end);
            if (start <= end) {
                merged.dateRange = DateInterval{start, end};
            }
        }
    }
    return merged;
}

std::vector<ClipHeader> ClipLibrary::search(const SearchQuery& query) const {
    return search(query, std::numeric_limits<std::size_t>::max()).headers;
}

ClipLibrary::SearchPage ClipLibrary::search(const SearchQuery& query, std::size_t limit) const {
    SearchQuery q = query;
    const Date now = clock_.now();
    if (!q.collectionNames.empty()) {
        const std::set<std::string> words(q.collectionNames.begin(), q.collectionNames.end());
        std::vector<const ClipCollection*> chosen;
        for (const ClipCollection& collection : collections_) {
            const std::string lower = Text::lowercased(collection.name);
            if (words.contains(lower) || words.contains(hyphenated(lower))) {
                chosen.push_back(&collection);
            }
        }
        if (chosen.empty()) {
            return {};
        }
        for (const ClipCollection* collection : chosen) {
            if (collection->query) {
                q = merge(q, QueryParser::parse(*collection->query, now, Calendar::current()));
            } else {
                q.collectionIDs.insert(collection->id);
            }
        }
        q.collectionNames.clear();
    }

    if (q.hasText()) {
        // The index is asked beside the scan of the keys, which waits for its answer only
        // for the headers that miss a term and could be among the best.
        const std::shared_ptr<const PendingHits> lookup = fullTextLookup(q.terms);
        const bool indexable = lookup != nullptr;
        std::vector<ClipHeader> found = rankListed(q, lookup, now);
        if (const std::optional<SearchRanker::ClipIDs>* hits = paged_ && indexable ? &lookup->ids() : nullptr;
            hits != nullptr && *hits) {
            // The history is still coming in pages: the index also finds the clips not listed
            // yet. Each part's best are the only candidates for the best of both, ranked again
            // in display order.
            if (std::vector<ClipHeader> unlisted = unlistedHits(**hits); !unlisted.empty()) {
                std::vector<ClipHeader> more = SearchRanker::rank(unlisted, q, *hits, now, searchResultLimit);
                found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
                std::ranges::stable_sort(found, SearchRanker::defaultOrder);
                found = SearchRanker::rank(found, q, *hits, now, searchResultLimit);
            }
        }
        const std::size_t count = found.size();
        found.erase(found.begin() + std::ptrdiff_t(std::min(limit, count)), found.end());
        return {std::move(found), count};
    }
    SearchPage page;
    if (q.hasFilters()) {
        for (const ClipHeader& header : headers_) {
            if (q.passesFilters(header) && page.totalMatches++ < limit) {
                page.headers.push_back(header);
            }
        }
        return page;
    }
    page.totalMatches = headers_.size();
    const auto shown = std::ptrdiff_t(std::min(limit, headers_.size()));
    page.headers.assign(headers_.begin(), headers_.begin() + shown);
    return page;
}

std::shared_ptr<const PendingHits> ClipLibrary::fullTextLookup(const std::vector<std::string>& terms) const {
    std::vector<std::string> asked;
    for (const std::string& term : terms) {
        if (Text::characterCount(term) >= shortestFullTextTerm) {
            asked.push_back(term);
        }
    }
    if (asked.empty()) {
        return nullptr;
    }
    if (lastLookup_ && lastLookup_->terms == asked && lastLookup_->listChanges == listChanges_ &&
        lastLookup_->revision == revision_) {
        return lastLookup_->hits;
    }
    if (lastLookup_) {
        // A look-up still running for an older text would only take a core from this search.
        lastLookup_->hits->abandon();
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto hits = std::make_shared<PendingHits>(
        onSearchPool([store = store_, terms = asked, stop]() -> std::optional<SearchRanker::ClipIDs> {
            if (stop->load()) {
                return std::nullopt;
            }
            auto found = store->fullTextMatches(terms, fullTextLimit, stop.get());
            return found ? std::optional(std::move(*found)) : std::nullopt;
        }),
        stop);
    lastLookup_ = LastLookup{std::move(asked), listChanges_, revision_, hits};
    return hits;
}

std::vector<ClipHeader> ClipLibrary::rankListed(const SearchQuery& query,
                                                const std::shared_ptr<const PendingHits>& lookup, Date now) const {
    const PendingHits* hits = lookup.get();
    RankingScratch& scratch = rankingScratch_;
    std::vector<std::int32_t>& candidates = scratch.candidates;
    LastRanking* last = lastRanking_ && lastRanking_->listChanges == listChanges_ &&
                                lastRanking_->revision == revision_ && SearchRanker::narrows(query, lastRanking_->query)
                            ? &*lastRanking_
                            : nullptr;
    if (last != nullptr) {
        // What the last query kept; the only others this one can keep are its full-text hits.
        std::swap(candidates, last->matched);
    } else {
        const std::size_t count =
            std::min<std::size_t>(headers_.size(), std::numeric_limits<std::int32_t>::max());
        candidates.resize(count);
        std::iota(candidates.begin(), candidates.end(), 0);
    }
    const SearchRanker::SearchColumns* columns = currentColumns();
    if (columns == nullptr && headers_.size() >= columnsFrom && !columnsTimer_->isActive()) {
        columnsTimer_->start();
    }
    rankInChunks(scratch, columns, headers_, candidates, query, hits, now, searchResultLimit);
    // Every full-text hit of this query that passes its filters is among what the last one kept
    // when both asked the same look-up, or when the last look-up found every clip that holds its
    // terms: each of this one's terms grew from one of those.
    const bool hitsKept = last != nullptr && last->hits != nullptr &&
                          (last->hits == lookup || last->hits->answeredInFull(fullTextLimit));
    if (last != nullptr && !hitsKept && hits != nullptr && hits->setIfReady() == nullptr) {
        // Rather than wait for the look-up, the headers the last query left out are scanned as
        // well: each misses a term, and waits for the hits only if it could be among the best.
        std::vector<std::int32_t>& rest = scratch.rest;
        rest.clear();
        auto kept = candidates.begin();
        for (std::int32_t position = 0; std::cmp_less(position, headers_.size()); ++position) {
            if (kept != candidates.end() && *kept == position) {
                ++kept;
            } else {
                rest.push_back(position);
            }
        }
        std::swap(scratch.best, scratch.keptBest);
        std::swap(scratch.matched, scratch.keptMatched);
        const double floor = scratch.keptBest.size() >= searchResultLimit ? scratch.keptBest.back().score
                                                                          : -std::numeric_limits<double>::infinity();
        rankInChunks(scratch, columns, headers_, rest, query, hits, now, searchResultLimit, floor);
        absorb(scratch, scratch.keptBest, scratch.keptMatched, searchResultLimit);
    } else if (last != nullptr && !hitsKept) {
        if (const std::vector<std::int32_t> more = hitsBeyond(candidates, hits); !more.empty()) {
            // Ranked apart; the best of both are the best overall.
            SearchRanker::Pass pass;
            SearchRanker::scorePass(pass, headers_, more, query, &hits->set(), now, searchResultLimit);
            absorb(scratch, pass.best, pass.matched, searchResultLimit);
        }
    }
    if (!lastRanking_) {
        lastRanking_.emplace();
    }
    lastRanking_->listChanges = listChanges_;
    lastRanking_->revision = revision_;
    lastRanking_->query = query;
    lastRanking_->hits = lookup;
    std::swap(lastRanking_->matched, scratch.matched); // the old list's room serves the next search

    std::vector<ClipHeader> found;
    found.reserve(scratch.best.size());
    // The headers lie scattered, each with blocks of its own on the heap: each is asked for a
    // few copies ahead, and its blocks once it is in, so the loads overlap the copying.
    const std::span<const SearchRanker::Scored> best = scratch.best;
    const auto at = [&](std::size_t k) -> const ClipHeader& {
        return headers_[static_cast<std::size_t>(best[k].position)];
    };
    for (std::size_t k = 0; k < best.size(); ++k) {
        if (k + 8 < best.size()) {
            const auto* bytes = reinterpret_cast<const char*>(&at(k + 8));
            for (std::size_t line = 0; line < sizeof(ClipHeader); line += 64) {
                __builtin_prefetch(bytes + line);
            }
        }
        if (k + 4 < best.size()) {
            const ClipHeader& ahead = at(k + 4);
            __builtin_prefetch(ahead.title.data());
            __builtin_prefetch(ahead.searchBytes().data());
        }
        found.push_back(at(k));
    }
    return found;
}

const SearchRanker::SearchColumns* ClipLibrary::currentColumns() const {
    const ColumnsBuild& build = columnsBuild_;
    const bool current = build.listChanges == listChanges_ && build.revision == revision_ && !build.failed &&
                         build.columns.size() == headers_.size() && !headers_.empty();
    return current ? &build.columns : nullptr;
}

void ClipLibrary::buildColumns() {
    ColumnsBuild& build = columnsBuild_;
    if (headers_.size() < columnsFrom) {
        build = {}; // its room too: a short list has no use for it
        return;
    }
    if (build.listChanges != listChanges_ || build.revision != revision_) {
        build.columns.clear();
        build.columns.reserve(headers_.size(), headers_.size() * reservedKeyBytes);
        build.listChanges = listChanges_;
        build.revision = revision_;
        build.failed = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + columnsSlice;
    // Fresh memory is slow to take on some machines: the clock is read often.
    constexpr std::size_t step = 256;
    while (!build.failed && build.columns.size() < headers_.size()) {
        const std::size_t end = std::min(build.columns.size() + step, headers_.size());
        for (std::size_t at = build.columns.size(); at < end; ++at) {
            if (!build.columns.append(headers_[at])) {
                build.failed = true;
                build.columns.clear();
                return;
            }
        }
        if (build.columns.size() < headers_.size() && std::chrono::steady_clock::now() >= deadline) {
            // The rest in later turns; a change of the list meanwhile starts it over.
            QMetaObject::invokeMethod(this, [this] { buildColumns(); }, Qt::QueuedConnection);
            return;
        }
    }
}

std::vector<std::int32_t> ClipLibrary::hitsBeyond(std::span<const std::int32_t> candidates,
                                                  const PendingHits* hits) const {
    const SearchRanker::HitSet* arrived = hits != nullptr ? &hits->set() : nullptr;
    if (arrived == nullptr || arrived->empty()) {
        return {};
    }
    std::vector<std::int64_t>& ids = rankingScratch_.ids;
    if (rankingScratch_.idsOfList != listChanges_ || ids.size() != headers_.size()) {
        rankingScratch_.idsOfList = listChanges_;
        ids.clear();
        ids.reserve(headers_.size());
        for (const ClipHeader& header : headers_) {
            ids.push_back(header.id);
        }
    }
    const SearchRanker::HitSet& hitSet = *arrived;
    std::vector<std::int32_t> beyond;
    auto candidate = candidates.begin();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i);
        while (candidate != candidates.end() && *candidate < position) {
            ++candidate;
        }
        if ((candidate == candidates.end() || *candidate != position) && hitSet.contains(ids[i])) {
            beyond.push_back(position);
        }
    }
    return beyond;
}

std::vector<ClipHeader> ClipLibrary::unlistedHits(const std::unordered_set<std::int64_t>& hits) const {
    std::unordered_set<std::int64_t> listed;
    listed.reserve(headers_.size());
    for (const ClipHeader& header : headers_) {
        listed.insert(header.id);
    }
    std::vector<std::int64_t> missing;
    for (const std::int64_t id : hits) {
        if (!listed.contains(id)) {
            missing.push_back(id);
        }
    }
    if (missing.empty()) {
        return {};
    }
    std::vector<ClipHeader> unlisted = store_->liveHeaders(missing).value_or(std::vector<ClipHeader>());
    std::ranges::stable_sort(unlisted, SearchRanker::defaultOrder);
    return unlisted;
}

// ---- Reads ----

std::optional<ClipHeader> ClipLibrary::header(std::int64_t id) const {
    return listedOrStored(id);
}

bool ClipLibrary::isLocked(std::int64_t id) const {
    const auto found = std::ranges::find(headers_, id, &ClipHeader::id);
    if (found != headers_.end()) {
        return found->isLocked;
    }
    // Trashed or not loaded: the store knows. When it cannot say, the clip counts as locked,
    // so sealed bytes are never handed out as content.
    auto stored = store_->header(id);
    return !stored || (*stored && (*stored)->isLocked);
}

std::vector<ClipItem> ClipLibrary::items(std::int64_t id) const {
    if (isLocked(id)) {
        const std::optional<KeychainCipher> cipher = openCipher(locker_);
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
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    if (!Text::isValidUtf8(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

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
        const auto preview = lockedPreview(*store_, locker_, id);
        return preview ? preview->text : std::nullopt;
    }
    return store_->previewText(id).value_or(std::nullopt);
}

std::optional<std::string> ClipLibrary::recognizedText(std::int64_t id) const {
    return store_->recognizedText(id).value_or(std::nullopt);
}

std::optional<ClipStore::ClipTexts> ClipLibrary::texts(std::int64_t id) const {
    if (isLocked(id)) {
        return std::nullopt;
    }
    auto texts = store_->texts(id);
    return texts ? std::optional(std::move(*texts)) : std::nullopt;
}

std::optional<std::string> ClipLibrary::unlockedTitle(std::int64_t id) const {
    const auto preview = lockedPreview(*store_, locker_, id);
    return preview ? std::optional<std::string>(preview->title) : std::nullopt;
}

// ---- Edits ----
//
// Each edit's store write runs on the write queue; the store's new state of every touched clip
// is read there too and published in queue order, so a later edit's result never lands before
// an earlier one's. An edit only replaces headers the list still holds: a clip trashed or
// removed meanwhile does not come back. A failure is logged and the list read again.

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

std::string ClipLibrary::description(const LockFailure& failure) {
    return std::visit([](const auto& error) { return error.description(); }, failure);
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
        libraryLog.error("{} clips failed: {}", operation, description(*batch.failure));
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
    const std::optional<KeychainCipher> cipher = openCipher(locker_);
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

// ---- Collections ----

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
    std::vector<std::int64_t> members;
    for (const ClipHeader& header : headers_) {
        if (std::ranges::find(header.collectionIDs, id) != header.collectionIDs.end()) {
            members.push_back(header.id);
        }
    }
    write(
        [id, members](ClipStore& store) {
            auto deleted = store.deleteCollection(id);
            return Deleted{deleted, reread(store, members), store.collections()};
        },
        [this](Deleted done) {
            if (!done.deleted) {
                writeFailed("deleting a collection", done.deleted.error());
                return;
            }
            replaceListed(std::move(done.members));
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
            auto listed = store.collections();
            if (!listed) {
                return std::unexpected(listed.error());
            }
            std::vector<ClipCollection>& all = *listed;
            const auto found = std::ranges::find(all, id, &ClipCollection::id);
            if (found == all.end()) {
                return {};
            }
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
            std::swap(ids[static_cast<std::size_t>(from)], ids[static_cast<std::size_t>(to)]);
            return store.setCollectionOrder(ids);
        },
        "moving a collection", std::move(done));
}

void ClipLibrary::setMembership(std::vector<std::int64_t> ids, std::int64_t collection, bool member,
                                MembershipDone done) {
    write(
        [ids, collection, member](ClipStore& store) -> StoreResult<std::vector<ClipHeader>> {
            if (auto set = store.setMembership(ids, collection, member); !set) {
                return std::unexpected(set.error());
            }
            return reread(store, ids);
        },
        replaceListedOrReport("changing a collection's clips", std::move(done)));
}

// ---- Storage report ----

template <class Read, class Done> void ClipLibrary::readOffMain(Read read, Done done) const {
    QThreadPool::globalInstance()->start(
        [store = store_, reply = MainThreadReply<const ClipLibrary>(this), read = std::move(read),
         done = std::move(done)]() mutable {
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
            if (auto trashed = store.trashedHeaders(shown)) {
                summary.count = static_cast<std::size_t>(store.trashedCount());
                summary.newest = std::move(*trashed);
            }
            return summary;
        },
        std::move(done));
}

} // namespace orvel
