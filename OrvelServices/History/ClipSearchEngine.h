#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Search/SearchQuery.h"
#include "OrvelCore/Search/SearchRanker.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvel {

class ClipStore;
// A search's full-text look-up, running beside its scan of the keys.
class PendingHits;

// Ranks a list of clip headers for a query: the in-memory scan of the keys, in chunks on the
// search threads, beside the store's full-text look-up. What it learns on one keystroke (the
// last ranking, the last look-up, the scan's buffers, the columns laid out for the scan) serves
// the next while the list stays the one it was made over. Called from one thread at a time (the
// library's: the main thread).
class ClipSearchEngine {
public:
    static constexpr std::int64_t fullTextLimit = 5000;    // ids asked of the full-text index
    static constexpr std::size_t searchResultLimit = 500;  // ranked results
    static constexpr std::size_t shortestFullTextTerm = 3; // characters
    // Lists shorter than this are searched over the headers alone.
    static constexpr std::size_t columnsFrom = 32'768;
    // How long one turn of the caller's thread lays out columns.
    static constexpr std::chrono::milliseconds columnsSlice{2};

    // The list a search runs over, as it stands. `changes` moves with every change of the list
    // and `revision` with every change of its content: what is kept between searches holds only
    // while both are the ones it was made with.
    struct List {
        std::span<const ClipHeader> headers;
        std::uint64_t changes = 0;
        std::uint64_t revision = 0;
        // The store holds live clips the list does not yet: a search with text looks for them there.
        bool partial = false;
    };

    // The first matches of a search, and how many there are in all.
    struct Page {
        std::vector<ClipHeader> headers;
        std::size_t totalMatches = 0;
    };

    // The store answers the full-text look-ups (on a search thread) and the headers of unlisted
    // hits; it is shared with the look-ups, which may outlive a search.
    explicit ClipSearchEngine(std::shared_ptr<const ClipStore> store);
    ~ClipSearchEngine();
    ClipSearchEngine(const ClipSearchEngine&) = delete;
    ClipSearchEngine& operator=(const ClipSearchEngine&) = delete;

    // The matches of `query` (its collection names already resolved into filters), cut after the
    // first `limit`, with their full count. With text: ranked best first, at most
    // searchResultLimit. Without: the list's own order, every match counted.
    Page search(const SearchQuery& query, std::size_t limit, const List& list, Date now);

    // Called during a search of a long list that has no current columns: the caller lays them
    // out with buildColumns() once the list has been still for a moment.
    void setColumnsWanted(std::function<void()> wanted) { columnsWanted_ = std::move(wanted); }
    // Whether a search of this list reads the columns laid out for it.
    bool columnsReady(const List& list) const { return currentColumns(list) != nullptr; }
    // Lays out the list's columns for about `slice`, going on from where the last call for the
    // same list stopped; true when some are left for another call. A short list has none.
    bool buildColumns(const List& list, std::chrono::nanoseconds slice = columnsSlice);

    // What a search's scan works in, kept between keystrokes: fresh buffers of 100,000 entries on
    // each one cost page faults that took as long as the scan.
    struct RankingScratch {
        std::vector<std::int32_t> candidates;
        std::vector<SearchRanker::Pass> chunks; // each chunk's pass
        std::vector<SearchRanker::Scored> best;
        std::vector<std::int32_t> matched;
        // The headers a narrowed query's candidates leave out (then the room a merge of two parts'
        // matches is written into), and the candidates' own best and matches while those are
        // scanned.
        std::vector<std::int32_t> rest;
        std::vector<SearchRanker::Scored> keptBest;
        std::vector<std::int32_t> keptMatched;
        std::vector<std::int64_t> ids; // of the list, by position; made when first needed after it changed
        std::uint64_t idsOfList = std::numeric_limits<std::uint64_t>::max(); // the list's changes they are of
    };

private:
    // The best of the listed headers for a query with text. A query that only narrows the last
    // one (typed on) looks only at what that one kept and at its own full-text hits.
    std::vector<ClipHeader> rankListed(const SearchQuery& query, const std::shared_ptr<const PendingHits>& hits,
                                       const List& list, Date now);
    // The full-text look-up for the terms of three characters or more, started on a search
    // thread; null when there are none. The last one is reused while its terms and the list
    // stay the same: typing a short term on after a long one asks the index the same question.
    std::shared_ptr<const PendingHits> fullTextLookup(const std::vector<std::string>& terms, const List& list);
    struct LastLookup {
        std::vector<std::string> terms;
        std::uint64_t listChanges = 0;
        std::uint64_t revision = 0;
        std::shared_ptr<const PendingHits> hits;
    };
    std::optional<LastLookup> lastLookup_;
    // The listed positions outside `candidates` (ascending) that are full-text hits.
    std::vector<std::int32_t> hitsBeyond(std::span<const std::int32_t> candidates, const PendingHits* hits,
                                         const List& list);
    struct LastRanking {
        std::uint64_t listChanges = 0;
        std::uint64_t revision = 0;
        SearchQuery query;
        std::vector<std::int32_t> matched; // positions in the list, ascending
        std::shared_ptr<const PendingHits> hits; // the full-text look-up it was ranked with
    };
    std::optional<LastRanking> lastRanking_;
    RankingScratch rankingScratch_;
    // What the scan reads, copied in list order (SearchRanker::SearchColumns), a slice per call of
    // buildColumns(). A search uses it only while it is of the list as it stands, and the headers
    // themselves otherwise.
    struct ColumnsBuild {
        SearchRanker::SearchColumns columns;
        std::uint64_t listChanges = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t revision = 0;
        bool failed = false; // the keys did not fit: not tried again until the list changes
    };
    static constexpr std::size_t reservedKeyBytes = 256; // per header, ahead of the copy
    ColumnsBuild columnsBuild_;
    const SearchRanker::SearchColumns* currentColumns(const List& list) const;
    std::function<void()> columnsWanted_;
    // The unlisted live clips among the full-text hits.
    std::vector<ClipHeader> unlistedHits(const List& list, const std::unordered_set<std::int64_t>& hits) const;

    std::shared_ptr<const ClipStore> store_;
};

} // namespace orvel
