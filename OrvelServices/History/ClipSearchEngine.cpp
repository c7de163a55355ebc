// The search engine: the chunked scan of the keys beside the full-text look-up, and what it keeps
// between keystrokes.

#include "OrvelServices/History/ClipSearchEngine.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelStore/ClipStore.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_set>
#include <utility>

namespace orvel {
namespace {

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
void rankInChunks(ClipSearchEngine::RankingScratch& scratch, const SearchRanker::SearchColumns* columns,
                  std::span<const ClipHeader> headers, std::span<const std::int32_t> candidates,
                  const SearchQuery& query, const PendingHits* hits, Date now, std::size_t limit,
                  double floorFrom = -std::numeric_limits<double>::infinity()) {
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
            const auto passing = std::ranges::find_if(
                best, [&](const SearchRanker::Scored& entry) { return entry.score < below; });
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
void absorb(ClipSearchEngine::RankingScratch& scratch, std::span<const SearchRanker::Scored> best,
            std::span<const std::int32_t> matched, std::size_t limit) {
    scratch.best.insert(scratch.best.end(), best.begin(), best.end());
    SearchRanker::keepBest(scratch.best, limit);
    scratch.rest.clear();
    std::ranges::merge(scratch.matched, matched, std::back_inserter(scratch.rest));
    std::swap(scratch.matched, scratch.rest);
}

} // namespace

ClipSearchEngine::ClipSearchEngine(std::shared_ptr<const ClipStore> store) : store_(std::move(store)) {}

ClipSearchEngine::~ClipSearchEngine() = default;

ClipSearchEngine::Page ClipSearchEngine::search(const SearchQuery& q, std::size_t limit, const List& list,
                                                Date now) {
    if (q.hasText()) {
        // The index is asked beside the scan of the keys, which waits for its answer only
        // for the headers that miss a term and could be among the best.
        const std::shared_ptr<const PendingHits> lookup = fullTextLookup(q.terms, list);
        const bool indexable = lookup != nullptr;
        std::vector<ClipHeader> found = rankListed(q, lookup, list, now);
        if (const std::optional<SearchRanker::ClipIDs>* hits =
                list.partial && indexable ? &lookup->ids() : nullptr;
            hits != nullptr && *hits) {
            // The store holds clips not listed yet, which the index finds too. Each part's best
            // are the only candidates for the best of both, ranked again in display order.
            if (std::vector<ClipHeader> unlisted = unlistedHits(list, **hits); !unlisted.empty()) {
                std::vector<ClipHeader> more = SearchRanker::rank(unlisted, q, *hits, now, searchResultLimit);
                found.insert(found.end(), std::make_move_iterator(more.begin()),
                             std::make_move_iterator(more.end()));
                std::ranges::stable_sort(found, SearchRanker::defaultOrder);
                found = SearchRanker::rank(found, q, *hits, now, searchResultLimit);
            }
        }
        const std::size_t count = found.size();
        found.erase(found.begin() + std::ptrdiff_t(std::min(limit, count)), found.end());
        return {std::move(found), count};
    }
    Page page;
    if (q.hasFilters()) {
        for (const ClipHeader& header : list.headers) {
            if (q.passesFilters(header) && page.totalMatches++ < limit) {
                page.headers.push_back(header);
            }
        }
        return page;
    }
    page.totalMatches = list.headers.size();
    const auto shown = std::ptrdiff_t(std::min(limit, list.headers.size()));
    page.headers.assign(list.headers.begin(), list.headers.begin() + shown);
    return page;
}

std::shared_ptr<const PendingHits> ClipSearchEngine::fullTextLookup(const std::vector<std::string>& terms,
                                                                    const List& list) {
    std::vector<std::string> asked;
    for (const std::string& term : terms) {
        if (Text::characterCount(term) >= shortestFullTextTerm) {
            asked.push_back(term);
        }
    }
    if (asked.empty()) {
        return nullptr;
    }
    if (lastLookup_ && lastLookup_->terms == asked && lastLookup_->listChanges == list.changes &&
        lastLookup_->revision == list.revision) {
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
    lastLookup_ = LastLookup{std::move(asked), list.changes, list.revision, hits};
    return hits;
}

std::vector<ClipHeader> ClipSearchEngine::rankListed(const SearchQuery& query,
                                                     const std::shared_ptr<const PendingHits>& lookup,
                                                     const List& list, Date now) {
    const PendingHits* hits = lookup.get();
    RankingScratch& scratch = rankingScratch_;
    std::vector<std::int32_t>& candidates = scratch.candidates;
    LastRanking* last = lastRanking_ && lastRanking_->listChanges == list.changes &&
                                lastRanking_->revision == list.revision &&
                                SearchRanker::narrows(query, lastRanking_->query)
                            ? &*lastRanking_
                            : nullptr;
    if (last != nullptr) {
        // What the last query kept; the only others this one can keep are its full-text hits.
        std::swap(candidates, last->matched);
    } else {
        const std::size_t count =
            std::min<std::size_t>(list.headers.size(), std::numeric_limits<std::int32_t>::max());
        candidates.resize(count);
        std::iota(candidates.begin(), candidates.end(), 0);
    }
    const SearchRanker::SearchColumns* columns = currentColumns(list);
    if (columns == nullptr && list.headers.size() >= columnsFrom && columnsWanted_) {
        columnsWanted_();
    }
    rankInChunks(scratch, columns, list.headers, candidates, query, hits, now, searchResultLimit);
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
        for (std::int32_t position = 0; std::cmp_less(position, list.headers.size()); ++position) {
            if (kept != candidates.end() && *kept == position) {
                ++kept;
            } else {
                rest.push_back(position);
            }
        }
        std::swap(scratch.best, scratch.keptBest);
        std::swap(scratch.matched, scratch.keptMatched);
        const double floor = scratch.keptBest.size() >= searchResultLimit
                                 ? scratch.keptBest.back().score
                                 : -std::numeric_limits<double>::infinity();
        rankInChunks(scratch, columns, list.headers, rest, query, hits, now, searchResultLimit, floor);
        absorb(scratch, scratch.keptBest, scratch.keptMatched, searchResultLimit);
    } else if (last != nullptr && !hitsKept) {
        if (const std::vector<std::int32_t> more = hitsBeyond(candidates, hits, list); !more.empty()) {
            // Ranked apart; the best of both are the best overall.
            SearchRanker::Pass pass;
            SearchRanker::scorePass(pass, list.headers, more, query, &hits->set(), now, searchResultLimit);
            absorb(scratch, pass.best, pass.matched, searchResultLimit);
        }
    }
    if (!lastRanking_) {
        lastRanking_.emplace();
    }
    lastRanking_->listChanges = list.changes;
    lastRanking_->revision = list.revision;
    lastRanking_->query = query;
    lastRanking_->hits = lookup;
    std::swap(lastRanking_->matched, scratch.matched); // the old list's room serves the next search

    std::vector<ClipHeader> found;
    found.reserve(scratch.best.size());
    // The headers lie scattered, each with blocks of its own on the heap: each is asked for a
    // few copies ahead, and its blocks once it is in, so the loads overlap the copying.
    const std::span<const SearchRanker::Scored> best = scratch.best;
    const auto at = [&](std::size_t k) -> const ClipHeader& {
        return list.headers[static_cast<std::size_t>(best[k].position)];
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

const SearchRanker::SearchColumns* ClipSearchEngine::currentColumns(const List& list) const {
    const ColumnsBuild& build = columnsBuild_;
    const bool current = build.listChanges == list.changes && build.revision == list.revision &&
                         !build.failed && build.columns.size() == list.headers.size() &&
                         !list.headers.empty();
    return current ? &build.columns : nullptr;
}

bool ClipSearchEngine::buildColumns(const List& list, std::chrono::nanoseconds slice) {
    ColumnsBuild& build = columnsBuild_;
    if (list.headers.size() < columnsFrom) {
        build = {}; // its room too: a short list has no use for it
        return false;
    }
    if (build.listChanges != list.changes || build.revision != list.revision) {
        build.columns.clear();
        build.columns.reserve(list.headers.size(), list.headers.size() * reservedKeyBytes);
        build.listChanges = list.changes;
        build.revision = list.revision;
        build.failed = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + slice;
    // Fresh memory is slow to take on some machines: the clock is read often.
    constexpr std::size_t step = 256;
    while (!build.failed && build.columns.size() < list.headers.size()) {
        const std::size_t end = std::min(build.columns.size() + step, list.headers.size());
        for (std::size_t at = build.columns.size(); at < end; ++at) {
            if (!build.columns.append(list.headers[at])) {
                build.failed = true;
                build.columns.clear();
                return false;
            }
        }
        if (build.columns.size() < list.headers.size() && std::chrono::steady_clock::now() >= deadline) {
            return true; // the rest in later calls; a change of the list meanwhile starts it over
        }
    }
    return false;
}

std::vector<std::int32_t> ClipSearchEngine::hitsBeyond(std::span<const std::int32_t> candidates,
                                                       const PendingHits* hits, const List& list) {
    const SearchRanker::HitSet* arrived = hits != nullptr ? &hits->set() : nullptr;
    if (arrived == nullptr || arrived->empty()) {
        return {};
    }
    std::vector<std::int64_t>& ids = rankingScratch_.ids;
    if (rankingScratch_.idsOfList != list.changes || ids.size() != list.headers.size()) {
        rankingScratch_.idsOfList = list.changes;
        ids.clear();
        ids.reserve(list.headers.size());
        for (const ClipHeader& header : list.headers) {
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

std::vector<ClipHeader> ClipSearchEngine::unlistedHits(const List& list,
                                                       const std::unordered_set<std::int64_t>& hits) const {
    std::unordered_set<std::int64_t> listed;
    listed.reserve(list.headers.size());
    for (const ClipHeader& header : list.headers) {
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
} // namespace orvel
