#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Search/SearchQuery.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

// Orders the in-memory history for a query: filters, byte-wise term scores with a bounded fuzzy
// step, and boosts for recent use, pinning and repeated copies.
namespace orvel::SearchRanker {

using ClipIDs = std::unordered_set<std::int64_t>;

// What the library's search asks for on each keystroke.
inline constexpr std::size_t resultLimit = 500;
// A clip the full-text index found scores this for a term its key does not hold.
inline constexpr int fullTextHitScore = 250;

// The full-text hits as a scan asks about them, once for every header that misses a term. A hash
// set's lookup (a division and a pointer chase) costs more than scoring the terms; ids are mostly
// dense, so a bit per id over the hits' range answers in one load, and a sorted list serves ids
// spread too far for that.
class HitSet {
public:
    HitSet() = default;
    explicit HitSet(const std::optional<ClipIDs>& hits);
    bool contains(std::int64_t id) const;
    bool empty() const { return bits_.empty() && sorted_.empty(); }

private:
    static constexpr std::uint64_t bitmapBitsAtMost = std::uint64_t{1} << 24; // 2 MB
    std::int64_t low_ = 0;
    std::vector<std::uint64_t> bits_;
    std::vector<std::int64_t> sorted_;
};

// The best `limit` headers for the query, best first. `fullTextHits` are the ids the store's
// full-text index found for the terms (nullopt: no such set). Without terms: the headers that
// pass the filters, in default order. Headers beyond 2^31 - 1 positions are not looked at.
std::vector<ClipHeader> rank(std::span<const ClipHeader> headers, const SearchQuery& query,
                             const std::optional<ClipIDs>& fullTextHits, Date now, std::size_t limit);
// The same as positions in `headers`, for callers that keep their own list.
std::vector<std::int32_t> rankPositions(std::span<const ClipHeader> headers, const SearchQuery& query,
                                        const std::optional<ClipIDs>& fullTextHits, Date now,
                                        std::size_t limit);

// The same for a query with text over the headers at `candidates` only (positions in `headers`,
// ascending); with `matched`, every position that passed the filters and the terms is appended
// to it in list order, before the limit cuts anything, with some that cannot be among the best
// unasked (see Pass::matched).
std::vector<std::int32_t> rankPositions(std::span<const ClipHeader> headers,
                                        std::span<const std::int32_t> candidates, const SearchQuery& query,
                                        const std::optional<ClipIDs>& fullTextHits, Date now, std::size_t limit,
                                        std::vector<std::int32_t>* matched);

// A header as the scoring pass ranked it. Ordered by `before`: the higher score, then the later
// last use, then the earlier position, a total order, so that parts of the list scored apart
// and then merged give exactly what one pass over the whole would.
struct Scored {
    std::int32_t position;
    double score;
    double lastUsed; // NaN mapped to -infinity
};
bool before(const Scored& a, const Scored& b);
// Keeps the best `limit` of `entries`, best first.
void keepBest(std::vector<Scored>& entries, std::size_t limit);

// What a scan reads of each header, copied into two contiguous blocks in list order. Headers are
// large and each key has a heap block of its own, so a scan over the headers themselves reads
// several scattered cache lines per clip; over these it reads less memory, and in order. A
// copy: valid for the list it was made from until that list changes.
class SearchColumns {
public:
    // Empties the columns and keeps their room: rebuilt often, fresh memory would cost page
    // faults on every rebuild.
    void clear();
    // Room asked for ahead: memory is only taken as it is first written, so asking generously
    // costs nothing, where growing by doubling copies everything built so far.
    void reserve(std::size_t rows, std::size_t keyBytes);
    // The next header in list order. False, adding nothing, once the keys would pass 4 GB (the
    // offsets are 32-bit to keep a row small).
    bool append(const ClipHeader& header);

    struct Row {
        std::int64_t id;
        Date lastUsedAt;
        Date createdAt;
        double copyBoost;
        std::uint32_t keyStart;
        std::uint32_t keyLength;
        ClipKind kind;
        bool isPinned;
        bool isLocked;
    };
    std::size_t size() const { return rows_.size(); }
    const Row& row(std::int32_t position) const { return rows_[static_cast<std::size_t>(position)]; }
    ByteView key(const Row& row) const { return {keys_.data() + row.keyStart, row.keyLength}; }
    const std::uint8_t* keyData(const Row& row) const { return keys_.data() + row.keyStart; }

private:
    std::vector<Row> rows_;
    std::vector<std::uint8_t> keys_;
};

// The lowest score among the best `limit` that some pass over part of a list has found: any
// header below it is beaten by that many, so passes over other parts drop it too.
class Floor {
public:
    double score() const { return score_.load(std::memory_order_relaxed); }
    void raise(double to);

private:
    std::atomic<double> score_ = -std::numeric_limits<double>::infinity();
};

// One scoring pass over part of the list.
struct Pass {
    // A header that missed a term while the full-text hits were not known yet, with what it
    // scores as a hit: settling it then reads nothing of the header, which has left the cache,
    // and one that cannot pass the best found meanwhile is settled without the hits.
    struct Pending {
        std::int64_t id;
        Scored asHit;
    };
    std::vector<Scored> best;          // best first, at most the limit
    // Every position kept, ascending, and some that are not: a header that cannot be among the
    // best is kept without asking whether it passes the terms, and so is every pending one.
    std::vector<std::int32_t> matched;
    std::vector<Pending> pending;      // ascending positions
    double pendingHighest = -std::numeric_limits<double>::infinity(); // the best score among them
};
// The pass over `candidates` (ascending positions), into `pass` (its room is reused). Without
// `hits` (the full-text look-up has not answered yet), a header that misses a term is left
// pending for settle(). Passes over parts of one list with the same query may share a `floor`.
void scorePass(Pass& pass, std::span<const ClipHeader> headers, std::span<const std::int32_t> candidates,
               const SearchQuery& query, const HitSet* hits, Date now, std::size_t limit, Floor* floor = nullptr);
// The same over the columns made from `headers`: the same result, read from memory in order.
void scorePass(Pass& pass, const SearchColumns& columns, std::span<const ClipHeader> headers,
               std::span<const std::int32_t> candidates, const SearchQuery& query, const HitSet* hits, Date now,
               std::size_t limit, Floor* floor = nullptr);
// Adds the pending headers that are full-text hits to the best: the best is then what
// scorePass() would have given with `hits` known.
void settle(Pass& pass, const HitSet& hits, std::size_t limit);
// Settles, without the hits, the pending headers that score below `floor` even as hits. True
// when none is left pending.
bool settleBelow(Pass& pass, double floor);

// True when every header that `next` keeps is one that `previous` kept, or a full-text hit of
// `next`: both have text, their filters are the same, and each of the previous terms only grew
// in the same place (the way a query changes while it is typed). A term of up to 10 bytes finds,
// fuzzy step included, every header its longer forms find; a longer one is not taken as narrowed.
bool narrows(const SearchQuery& next, const SearchQuery& previous);

// True when a belongs before b in the unsearched list: pinned first by pinnedOrder (absent as 0),
// then the most recently used.
bool defaultOrder(const ClipHeader& a, const ClipHeader& b);

// 150 for a use now or in the future, falling by e every 14 days.
double recencyBoost(Date lastUsedAt, Date now);
// 8 per repeated copy, at most 40; a count of 0 gives -8.
double copyBoost(std::int64_t copyCount);
// What a ranked header scores: the boosts, then the terms' total, added in this order.
double totalScore(const ClipHeader& header, int termTotal, Date now);

} // namespace orvel::SearchRanker
