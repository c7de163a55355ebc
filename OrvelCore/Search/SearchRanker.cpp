#include "OrvelCore/Search/SearchRanker.h"

#include "OrvelCore/Search/FuzzyMatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::SearchRanker {
namespace {

constexpr double secondsPerDay = 86'400;
constexpr double recencyMaximum = 150;
constexpr double recencyDecayDays = 14;
constexpr double pinnedBoost = 60;
constexpr double copyStep = 8;
constexpr double copyMaximum = 40;
constexpr std::size_t initialEntries = 1024;
// Pinned, used now and copied often: no header's boosts add up to more.
constexpr double highestBoost = pinnedBoost + recencyMaximum + copyMaximum;

using Entry = Scored;

// Headers are large and their keys live on the heap, so a pass over 100,000 of them is bound by
// memory, not by comparing. Asking for the next headers' fields and keys ahead of time lets
// those loads overlap the work on the current one.
constexpr std::int32_t headerLookahead = 16;
constexpr std::int32_t keyLookahead = 8;

std::int32_t headerCount(std::span<const ClipHeader> headers) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(headers.size(), std::numeric_limits<std::int32_t>::max()));
}

std::vector<std::int32_t> defaultOrdered(std::span<const ClipHeader> headers, const SearchQuery& query,
                                         std::size_t limit) {
    const bool filtered = query.hasFilters();
    std::vector<std::int32_t> positions;
    const std::int32_t count = headerCount(headers);
    for (std::int32_t i = 0; i < count; ++i)
        if (!filtered || query.passesFilters(headers[i]))
            positions.push_back(i);
    const auto order = [&](std::int32_t a, std::int32_t b) { return defaultOrder(headers[a], headers[b]); };
    // The library keeps its list in default order already; checking is linear, sorting is not.
    if (!std::ranges::is_sorted(positions, order))
        std::ranges::stable_sort(positions, order);
    if (positions.size() > limit)
        positions.resize(limit);
    return positions;
}

} // namespace

HitSet::HitSet(const std::optional<ClipIDs>& hits) {
    if (!hits || hits->empty())
        return;
    const auto [low, high] = std::ranges::minmax(*hits);
    const auto range = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    if (range < bitmapBitsAtMost) {
        low_ = low;
        bits_.assign(range / 64 + 1, 0);
        for (const std::int64_t id : *hits) {
            const auto bit = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low);
            bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    } else {
        sorted_.assign(hits->begin(), hits->end());
        std::ranges::sort(sorted_);
    }
}

bool HitSet::contains(std::int64_t id) const {
    if (!bits_.empty()) {
        if (id < low_)
            return false;
        const auto bit = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low_);
        return bit / 64 < bits_.size() && (bits_[bit / 64] >> (bit % 64) & 1) != 0;
    }
    return !sorted_.empty() && std::ranges::binary_search(sorted_, id);
}

void SearchColumns::clear() {
    rows_.clear();
    keys_.clear();
}

void SearchColumns::reserve(std::size_t rows, std::size_t keyBytes) {
    rows_.reserve(rows);
    keys_.reserve(std::min<std::size_t>(keyBytes, std::numeric_limits<std::uint32_t>::max()));
}

bool SearchColumns::append(const ClipHeader& header) {
    const Bytes& key = header.searchBytes();
    if (keys_.size() + key.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    rows_.push_back({header.id, header.lastUsedAt, header.createdAt, copyBoost(header.copyCount),
                     static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size()), header.kind,
                     header.isPinned, header.isLocked});
    keys_.insert(keys_.end(), key.begin(), key.end());
    return true;
}

void Floor::raise(double to) {
    double at = score_.load(std::memory_order_relaxed);
    while (at < to && !score_.compare_exchange_weak(at, to, std::memory_order_relaxed)) {
    }
}

double recencyBoost(Date lastUsedAt, Date now) {
    const double days = now.secondsSince(lastUsedAt) / secondsPerDay;
    return days >= 0 ? recencyMaximum * std::exp(-days / recencyDecayDays) : recencyMaximum;
}

double copyBoost(std::int64_t copyCount) {
    return std::min(copyStep * (static_cast<double>(copyCount) - 1), copyMaximum);
}

double totalScore(const ClipHeader& header, int termTotal, Date now) {
    const double pinned = header.isPinned ? pinnedBoost : 0;
    return ((pinned + recencyBoost(header.lastUsedAt, now)) + copyBoost(header.copyCount)) + termTotal;
}

// A total order, so that picking the best `limit` with nth_element gives exactly what a stable
// sort would.
bool before(const Scored& a, const Scored& b) {
    if (a.score != b.score)
        return a.score > b.score;
    if (a.lastUsed != b.lastUsed)
        return a.lastUsed > b.lastUsed;
    return a.position < b.position;
}

void keepBest(std::vector<Scored>& entries, std::size_t limit) {
    const std::size_t kept = std::min(limit, entries.size());
    if (kept < entries.size()) {
        std::ranges::nth_element(entries, entries.begin() + static_cast<std::ptrdiff_t>(kept), before);
        entries.resize(kept);
    }
    std::ranges::sort(entries, before);
}

bool defaultOrder(const ClipHeader& a, const ClipHeader& b) {
    if (a.isPinned != b.isPinned)
        return a.isPinned;
    if (a.isPinned)
        return a.pinnedOrder.value_or(0) < b.pinnedOrder.value_or(0);
    return a.lastUsedAt > b.lastUsedAt;
}

namespace {

double lastUseOrder(Date lastUsedAt) {
    const double lastUsed = lastUsedAt.secondsSinceReferenceDate;
    return std::isnan(lastUsed) ? -std::numeric_limits<double>::infinity() : lastUsed;
}

Entry entryFor(const ClipHeader& header, std::int32_t position, int termTotal, Date now) {
    return {position, totalScore(header, termTotal, now), lastUseOrder(header.lastUsedAt)};
}

// What the scoring pass reads of a header, from the headers themselves.
struct HeaderRows {
    std::span<const ClipHeader> headers;
    const SearchQuery& query;

    const ClipHeader& at(std::int32_t i) const { return headers[static_cast<std::size_t>(i)]; }
    bool passesFilters(std::int32_t i) const { return query.passesFilters(at(i)); }
    ByteView key(std::int32_t i) const { return at(i).searchBytes(); }
    std::int64_t id(std::int32_t i) const { return at(i).id; }
    Entry entry(std::int32_t i, int termTotal, Date now) const { return entryFor(at(i), i, termTotal, now); }
    void prefetchFields(std::int32_t i) const {
        __builtin_prefetch(&at(i).searchBytes());
        __builtin_prefetch(&at(i).lastUsedAt);
    }
    void prefetchKey(std::int32_t i) const { __builtin_prefetch(at(i).searchBytes().data()); }
};

// The same from the columns; the filters a row does not hold are asked of the header.
struct ColumnRows {
    const SearchColumns& columns;
    std::span<const ClipHeader> headers;
    const SearchQuery& query;
    std::uint32_t kindMask = 0; // no bit: any kind
    bool headerFilters = false;

    ColumnRows(const SearchColumns& columns, std::span<const ClipHeader> headers, const SearchQuery& query)
        : columns(columns), headers(headers), query(query),
          headerFilters(!query.apps.empty() || !query.sites.empty() || !query.collectionIDs.empty()) {
        for (const ClipKind kind : query.kinds)
            kindMask |= std::uint32_t{1} << static_cast<unsigned>(kind);
    }
    const SearchColumns::Row& row(std::int32_t i) const { return columns.row(i); }
    bool passesFilters(std::int32_t i) const {
        const SearchColumns::Row& r = row(i);
        if (kindMask != 0 && (kindMask >> static_cast<unsigned>(r.kind) & 1) == 0)
            return false;
        if ((query.pinnedOnly && !r.isPinned) || (query.lockedOnly && !r.isLocked))
            return false;
        if (query.dateRange && !query.dateRange->contains(r.lastUsedAt) && !query.dateRange->contains(r.createdAt))
            return false;
        return !headerFilters || query.passesFilters(headers[static_cast<std::size_t>(i)]);
    }
    ByteView key(std::int32_t i) const { return columns.key(row(i)); }
    std::int64_t id(std::int32_t i) const { return row(i).id; }
    // The sum in the order totalScore() adds it.
    Entry entry(std::int32_t i, int termTotal, Date now) const {
        const SearchColumns::Row& r = row(i);
        const double pinned = r.isPinned ? pinnedBoost : 0;
        return {i, ((pinned + recencyBoost(r.lastUsedAt, now)) + r.copyBoost) + termTotal, lastUseOrder(r.lastUsedAt)};
    }
    void prefetchFields(std::int32_t i) const { __builtin_prefetch(&row(i)); }
    void prefetchKey(std::int32_t i) const { __builtin_prefetch(columns.keyData(row(i))); }
};

// The scoring pass over the positions `next` yields (ascending), then the best `limit` of it.
// Without `hits` (not here yet), a header that misses a term is left pending with the score it
// would have as a hit.
template <class Rows, class Positions>
void scored(Pass& pass, const Rows& rows, Positions next, const SearchQuery& query, const HitSet* hits, Date now,
            std::size_t limit, bool keepMatched, Floor* shared) {
    struct Term {
        ByteView bytes;
        int ceiling; // the most it can add without occurring in the key
    };
    std::vector<Term> terms;
    terms.reserve(query.terms.size());
    for (const auto& term : query.terms) {
        const ByteView bytes = asBytes(term);
        terms.push_back({bytes, std::max(FuzzyMatcher::fuzzyCeiling(bytes), fullTextHitScore)});
    }
    std::vector<const Term*> absent; // from the key, for the header at hand
    absent.reserve(terms.size());
    const bool filtered = query.hasFilters();

    pass.best.clear();
    pass.matched.clear();
    pass.pending.clear();
    pass.pendingHighest = -std::numeric_limits<double>::infinity();
    pass.best.reserve(initialEntries);
    // Once `limit` headers are in hand, one whose terms cannot lift it past the worst of them,
    // even with every boost at its highest, is not among the best: it is neither scored (the
    // recency boost's exponential is the dearest step) nor kept for the final pick. The passes
    // over other parts of the list share their floors: each is beaten by `limit` headers.
    double floor = shared != nullptr ? shared->score() : -std::numeric_limits<double>::infinity();
    const std::size_t trimAt = std::max(2 * limit, initialEntries);
    for (std::int32_t i = next(); i >= 0; i = next()) {
        if (filtered && !rows.passesFilters(i))
            continue;
        const ByteView key = rows.key(i);
        int total = 0;
        absent.clear();
        for (const Term& term : terms) {
            if (const auto score = FuzzyMatcher::exactScore(term.bytes, key)) {
                total += *score;
            } else {
                absent.push_back(&term);
            }
        }
        if (!absent.empty()) {
            if (shared != nullptr)
                floor = std::max(floor, shared->score());
            int ceiling = total;
            for (const Term* term : absent)
                ceiling += term->ceiling;
            if (ceiling + highestBoost < floor) {
                // Not among the best whatever the fuzzy step or the full-text hits say; kept as
                // matched unasked, which only widens what the next keystroke looks at.
                if (keepMatched)
                    pass.matched.push_back(i);
                continue;
            }
        }
        bool missed = false; // a term, so the header is kept only as a full-text hit
        bool dropped = false;
        for (const Term* term : absent) {
            if (const auto score = FuzzyMatcher::fuzzyScore(term->bytes, key)) {
                total += *score;
                continue;
            }
            if (!missed && hits != nullptr && !hits->contains(rows.id(i))) {
                dropped = true;
                break;
            }
            missed = true;
            total += fullTextHitScore;
        }
        if (dropped)
            continue;
        if (total + highestBoost < floor) {
            // Not among the best, hit or not.
            if (keepMatched)
                pass.matched.push_back(i);
            continue;
        }
        if (missed && hits == nullptr) {
            // Kept as matched whatever the hits say: a few more candidates for the next
            // keystroke cost less than merging the hits in later.
            if (keepMatched)
                pass.matched.push_back(i);
            const Entry asHit = rows.entry(i, total, now);
            if (asHit.score >= floor) {
                pass.pending.push_back({rows.id(i), asHit});
                pass.pendingHighest = std::max(pass.pendingHighest, asHit.score);
            }
            continue;
        }
        if (keepMatched)
            pass.matched.push_back(i);
        pass.best.push_back(rows.entry(i, total, now));
        if (pass.best.size() >= trimAt && limit > 0) {
            std::ranges::nth_element(pass.best, pass.best.begin() + static_cast<std::ptrdiff_t>(limit), before);
            pass.best.resize(limit);
            floor = std::max(floor, std::ranges::min(pass.best, {}, &Scored::score).score);
            if (shared != nullptr)
                shared->raise(floor);
        }
    }
    keepBest(pass.best, limit);
}

std::vector<std::int32_t> positionsOf(const std::vector<Scored>& entries) {
    std::vector<std::int32_t> positions;
    positions.reserve(entries.size());
    for (const Scored& entry : entries)
        positions.push_back(entry.position);
    return positions;
}

// Terms of more bytes than this may lose a fuzzy match when they grow: the shorter form's
// subsequence score can be 60 or less (no score) where the longer one's reaches 61.
constexpr std::size_t longestSafelyGrownTerm = 10;

bool sameFilters(const SearchQuery& a, const SearchQuery& b) {
    SearchQuery x = a;
    SearchQuery y = b;
    x.terms.clear();
    y.terms.clear();
    return x == y;
}

} // namespace

std::vector<std::int32_t> rankPositions(std::span<const ClipHeader> headers, const SearchQuery& query,
                                        const std::optional<ClipIDs>& fullTextHits, Date now,
                                        std::size_t limit) {
    if (!query.hasText())
        return defaultOrdered(headers, query, limit);
    const std::int32_t count = headerCount(headers);
    std::int32_t i = 0;
    const HitSet hits(fullTextHits);
    Pass pass;
    const HeaderRows rows{headers, query};
    scored(
        pass, rows,
        [&] {
            if (i >= count)
                return std::int32_t{-1};
            if (i + headerLookahead < count)
                rows.prefetchFields(i + headerLookahead);
            if (i + keyLookahead < count)
                rows.prefetchKey(i + keyLookahead);
            return i++;
        },
        query, &hits, now, limit, false, nullptr);
    return positionsOf(pass.best);
}

namespace {

// The candidates in order, each one's fields and key asked for ahead of its turn.
template <class Rows> auto candidatesInOrder(const Rows& rows, std::span<const std::int32_t> candidates) {
    return [&rows, candidates, at = std::size_t{0}]() mutable {
        if (at >= candidates.size())
            return std::int32_t{-1};
        if (at + headerLookahead < candidates.size())
            rows.prefetchFields(candidates[at + headerLookahead]);
        if (at + keyLookahead < candidates.size())
            rows.prefetchKey(candidates[at + keyLookahead]);
        return candidates[at++];
    };
}

} // namespace

std::vector<std::int32_t> rankPositions(std::span<const ClipHeader> headers,
                                        std::span<const std::int32_t> candidates, const SearchQuery& query,
                                        const std::optional<ClipIDs>& fullTextHits, Date now, std::size_t limit,
                                        std::vector<std::int32_t>* matched) {
    const HitSet hits(fullTextHits);
    Pass pass;
    const HeaderRows rows{headers, query};
    scored(pass, rows, candidatesInOrder(rows, candidates), query, &hits, now, limit, matched != nullptr, nullptr);
    if (matched != nullptr)
        matched->insert(matched->end(), pass.matched.begin(), pass.matched.end());
    return positionsOf(pass.best);
}

void scorePass(Pass& pass, std::span<const ClipHeader> headers, std::span<const std::int32_t> candidates,
               const SearchQuery& query, const HitSet* hits, Date now, std::size_t limit, Floor* floor) {
    const HeaderRows rows{headers, query};
    scored(pass, rows, candidatesInOrder(rows, candidates), query, hits, now, limit, true, floor);
}

void scorePass(Pass& pass, const SearchColumns& columns, std::span<const ClipHeader> headers,
               std::span<const std::int32_t> candidates, const SearchQuery& query, const HitSet* hits, Date now,
               std::size_t limit, Floor* floor) {
    const ColumnRows rows(columns, headers, query);
    scored(pass, rows, candidatesInOrder(rows, candidates), query, hits, now, limit, true, floor);
}

void settle(Pass& pass, const HitSet& hits, std::size_t limit) {
    if (pass.pending.empty())
        return;
    for (const Pass::Pending& pending : pass.pending)
        if (hits.contains(pending.id))
            pass.best.push_back(pending.asHit);
    pass.pending.clear();
    keepBest(pass.best, limit);
}

bool settleBelow(Pass& pass, double floor) {
    if (pass.pendingHighest < floor)
        pass.pending.clear();
    else
        std::erase_if(pass.pending, [&](const Pass::Pending& pending) { return pending.asHit.score < floor; });
    return pass.pending.empty();
}

bool narrows(const SearchQuery& next, const SearchQuery& previous) {
    if (!next.hasText() || !previous.hasText() || next.terms.size() < previous.terms.size())
        return false;
    for (std::size_t i = 0; i < previous.terms.size(); ++i) {
        const std::string& before = previous.terms[i];
        // A term the fuzzy step never sees (a phrase, or more than its longest term) matches
        // only where it occurs, and so does its longer form.
        const bool exactOnly = before.find(' ') != std::string::npos || before.size() > FuzzyMatcher::maxFuzzyTermLength;
        if (!next.terms[i].starts_with(before) || (!exactOnly && before.size() > longestSafelyGrownTerm))
            return false;
    }
    return sameFilters(next, previous);
}

std::vector<ClipHeader> rank(std::span<const ClipHeader> headers, const SearchQuery& query,
                             const std::optional<ClipIDs>& fullTextHits, Date now, std::size_t limit) {
    const auto positions = rankPositions(headers, query, fullTextHits, now, limit);
    std::vector<ClipHeader> result;
    result.reserve(positions.size());
    for (const std::int32_t position : positions)
        result.push_back(headers[static_cast<std::size_t>(position)]);
    return result;
}

} // namespace orvel::SearchRanker
