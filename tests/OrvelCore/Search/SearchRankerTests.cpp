/*
 * Checks how a single term is scored against a key and how those scores become an ordered result
 * list. FuzzyMatcher gives a term's score in one text; SearchRanker adds boosts for recency, pins
 * and copies, drops headers that miss a term without being a full-text hit, and sorts the rest.
 * The later tests compare two routes to the same answer: a limited ranking against the full one,
 * hits that arrive late against hits known at the start, columns against headers. Header times are
 * set relative to one fixed `now`, and seeded generators supply the bulk data.
 */
#include "OrvelCore/Search/FuzzyMatcher.h"
#include "OrvelCore/Search/SearchRanker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {
namespace {

// An empty `score` means the term does not match, which differs from 0: an empty term matches any
// text with 0.
struct ScoreCase {
    std::string term;
    std::string text;
    std::optional<int> score;
};

TEST(FuzzyMatcher, ScoresTerms) {
    // Long enough to reach the cap on the position penalty. A hit at byte 500 would cost 125 at
    // one point per four bytes, but the expected 300 is 400 less 100.
    const std::string xs(500, 'x');
    // The exact values fit these sums: 1000 for the whole key; 800 plus 5 per term byte, at most
    // 100 more, for a prefix (foo gives 815, 26 letters give 900); 600 after a separator and 400
    // inside a word, each less a quarter of the hit's byte position. In "path/to/foo" the hit is
    // at byte 8, so 600 - 2 = 598. The fuzzy values fit 325 less 25 per term byte, plus 20 for
    // each matched byte at a boundary and 25 for one right after the previous match: "fbr" in "foo
    // bar" is 325 - 75 + 40 = 290.
    const ScoreCase cases[] = {
        // Exact hits: whole key, prefix, after a separator, inside a word.
        {"foo", "foo", 1000},
        {"foo", "foobar", 815},
        {"my note", "my notes", 835},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz!", 900},
        {"foo", "a foo", 600},
        {"foo", "xfoo", 400},
        {"foo", "path/to/foo", 598},
        {"abc", xs + " abc", 500},
        {"abc", xs + "abc", 300},
        {"bc", "Abc", 400},
        {"bc",
         "\xC3\xA9"
         "bc",
         400},                                     // after a UTF-8 byte: inside a word
        {"foo", "x foo foo", 600},                 // only the first occurrence counts
        {"ab", std::string(160, 'x') + "ab", 360}, // exact search is not limited to the window
        // The fuzzy step.
        {"fbr", "foo bar", 290},
        {"jsn", "json parser", 295},
        {"ace", "abcde", 270},
        {"ab", "xaxb", 275},
        {"ab", "a-b", 315},
        {"bd", "Abxd", 295}, // the uppercase A is a boundary
        {"bd", "abxd", 275},
        {"abcdef", "a.b.c.d.e.f", 295},
        {"ab", "a" + std::string(158, 'x') + "b", 295},
        {"ab", "a" + std::string(159, 'x') + "b", std::nullopt}, // b lies past the 160-byte window
        {"abcdefghijklm", "a-b-c-dxexfxgxhxixjxkxlxm", 80},
        {"abcdefghijklm", "a-b-cxdxexfxgxhxixjxkxlxm", std::nullopt}, // 60 is no score
        // No score.
        {"my nte", "my notes", std::nullopt}, // a phrase gets no fuzzy step
        {"q", "abc", std::nullopt},
        {"abcdefghijklmnopq", "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q", std::nullopt}, // 17 bytes
        {"abcdef", "abc", std::nullopt},
        {"ba", "ab", std::nullopt},
        {"", "anything", 0},
        {"", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FuzzyMatcher::score(c.term, c.text), c.score) << c.term << " in " << c.text;
}

// A fixed instant rather than the clock, so that the recency part of a score is the same in every
// run.
const Date now{700'000'000};
constexpr double day = 86'400;

// Builds a header last used `daysAgo` days before `now`; a negative value puts the use in the
// future. With the defaults a header gets the full recency boost of 150 and neither a pin nor a
// copy boost, so its total is its term score plus 150.
ClipHeader clip(std::int64_t id, std::string_view key, double daysAgo = 0, bool pinned = false,
                std::int64_t copies = 1) {
    ClipHeader h;
    h.id = id;
    h.setSearchKey(key);
    h.lastUsedAt = now.addingSeconds(-daysAgo * day);
    h.createdAt = h.lastUsedAt;
    h.isPinned = pinned;
    h.copyCount = copies;
    return h;
}

std::vector<std::int64_t> ids(const std::vector<ClipHeader>& headers) {
    std::vector<std::int64_t> out;
    for (const auto& h : headers)
        out.push_back(h.id);
    return out;
}

SearchQuery termsQuery(std::vector<std::string> terms) {
    SearchQuery query;
    query.terms = std::move(terms);
    return query;
}

// Checks each boost by itself, then their sum. The recency values fit 150 * e^(-days/14): 14 days
// leave 150/e = 55.18, and a use in the future is held at 150. They are written to two decimals,
// hence the tolerance of 0.005.
TEST(SearchRanker, Boosts) {
    const struct {
        double daysAgo;
        double recency;
    } recency[] = {{0, 150}, {1, 139.66}, {7, 90.98}, {14, 55.18}, {90, 0.24}, {-3, 150}};
    for (const auto& r : recency)
        EXPECT_NEAR(SearchRanker::recencyBoost(now.addingSeconds(-r.daysAgo * day), now), r.recency, 0.005)
            << r.daysAgo;

    // The boost is 8 per copy beyond the first, capped at 40 from the sixth on; a count of 0 gives
    // -8. There is no lower cap: INT64_MIN gives about -7.4e19, which no 64-bit integer holds, so
    // the sum has to be done in floating point before the 1 is taken off.
    const struct {
        std::int64_t count;
        double boost;
    } copies[] = {{1, 0}, {3, 16}, {6, 40}, {1'000, 40}, {0, -8}, {INT64_MIN, -7.378697629483821e19}};
    for (const auto& c : copies)
        EXPECT_DOUBLE_EQ(SearchRanker::copyBoost(c.count), c.boost) << c.count;

    // 1000 for the whole key, 60 for the pin, 150 for a use right now and 16 for three copies.
    EXPECT_DOUBLE_EQ(SearchRanker::totalScore(clip(1, "foo", 0, true, 3), 1000, now), 1226);
}

// The totals are 1065 for header 2, 1000.24 for header 1 and 550 for header 3. The boosted prefix
// match thus passes an old exact match, which shows that the sorting is by total and not by the
// kind of match.
TEST(SearchRanker, OrdersByScoreThenRecencyThenInput) {
    const std::vector<ClipHeader> headers = {
        clip(1, "foo", 90),            // 1000 + 0.24
        clip(2, "foobar", 0, true, 6), // 815 + 60 + 150 + 40
        clip(3, "xfoo", 0),            // 400 + 150
        clip(4, "nothing here", 0),    // dropped
    };
    EXPECT_EQ(ids(SearchRanker::rank(headers, termsQuery({"foo"}), std::nullopt, now, 500)),
              (std::vector<std::int64_t>{2, 1, 3}));

    // Uses in the future all score the full 150: equal scores, then the later use, then input order.
    const std::vector<ClipHeader> ties = {clip(1, "abc", -1), clip(2, "abc", -2), clip(3, "abc", -2)};
    EXPECT_EQ(ids(SearchRanker::rank(ties, termsQuery({"abc"}), std::nullopt, now, 500)),
              (std::vector<std::int64_t>{2, 3, 1}));
}

// A header that misses a term is kept only if its id is among the full-text hits, and the missed
// term then counts 250. Header 1 matches "alpha" as well as header 2 does, but is no hit and drops
// out for "zzqqxx". Header 3 misses both terms and stays, because a hit stands in for each of
// them.
TEST(SearchRanker, EveryTermMustScoreOrBeAFullTextHit) {
    const std::vector<ClipHeader> headers = {clip(1, "alpha beta"), clip(2, "alpha gamma"), clip(3, "delta")};
    const auto query = termsQuery({"alpha", "zzqqxx"});
    EXPECT_TRUE(SearchRanker::rank(headers, query, std::nullopt, now, 500).empty());
    EXPECT_EQ(ids(SearchRanker::rank(headers, query, SearchRanker::ClipIDs{2, 3}, now, 500)),
              (std::vector<std::int64_t>{2, 3})); // 800+25+250 before 250+250
}

// Headers 1 and 2 match "abc" with 1150 and 954.66; header 3 never does. A limit of 0 therefore
// gives nothing although there are matches, 1 keeps the better one, and 100 returns the two there
// are.
TEST(SearchRanker, LimitsAndEmptyInput) {
    const std::vector<ClipHeader> headers = {clip(1, "abc"), clip(2, "abcd", 1), clip(3, "zzz")};
    EXPECT_TRUE(SearchRanker::rank(headers, termsQuery({"abc"}), std::nullopt, now, 0).empty());
    EXPECT_EQ(ids(SearchRanker::rank(headers, termsQuery({"abc"}), std::nullopt, now, 1)),
              std::vector<std::int64_t>{1});
    EXPECT_EQ(SearchRanker::rank(headers, termsQuery({"abc"}), std::nullopt, now, 100).size(), 2u);
    EXPECT_TRUE(SearchRanker::rank({}, termsQuery({"abc"}), std::nullopt, now, 500).empty());
    EXPECT_TRUE(SearchRanker::rank({}, SearchQuery{}, std::nullopt, now, 500).empty());
}

// With no terms nothing is scored: the filters still apply, and what is left is put in
// defaultOrder before the limit cuts it. Pinned headers come first by ascending pinnedOrder, the
// others by latest use.
TEST(SearchRanker, WithoutTermsKeepsDefaultOrder) {
    std::vector<ClipHeader> headers = {clip(1, "a", 5), clip(2, "b", 1, true), clip(3, "c", 2),
                                       clip(4, "d", 0, true), clip(5, "e", 0)};
    headers[1].pinnedOrder = 2;
    headers[3].pinnedOrder = std::nullopt; // sorts as 0
    EXPECT_EQ(ids(SearchRanker::rank(headers, SearchQuery{}, std::nullopt, now, 500)),
              (std::vector<std::int64_t>{4, 2, 5, 3, 1}));
    EXPECT_EQ(ids(SearchRanker::rank(headers, SearchQuery{}, std::nullopt, now, 3)),
              (std::vector<std::int64_t>{4, 2, 5}));
    SearchQuery pinned;
    pinned.pinnedOnly = true;
    EXPECT_EQ(ids(SearchRanker::rank(headers, pinned, std::nullopt, now, 500)),
              (std::vector<std::int64_t>{4, 2}));

    // Header 5 alone has the key "e", and it is not pinned. The result must be empty, so the
    // filter has to hold on the path with terms too.
    SearchQuery filteredText = termsQuery({"e"});
    filteredText.pinnedOnly = true;
    EXPECT_TRUE(SearchRanker::rank(headers, filteredText, std::nullopt, now, 500).empty());
}

// Checks the comparison by itself. It has to be a strict ordering, as sorting algorithms require:
// a header is not before itself, and two pinned headers with equal order and equal time are not
// before each other. A missing pinnedOrder counts as 0, between -1 and 2.
TEST(SearchRanker, DefaultOrder) {
    auto pinnedAt = [](std::int64_t id, std::optional<double> order) {
        ClipHeader h = clip(id, "", 30, true);
        h.pinnedOrder = order;
        return h;
    };
    const ClipHeader first = pinnedAt(1, -1), zero = pinnedAt(2, std::nullopt), later = pinnedAt(3, 2);
    const ClipHeader recent = clip(4, "", 0), old = clip(5, "", 9);
    EXPECT_TRUE(SearchRanker::defaultOrder(first, zero));
    EXPECT_TRUE(SearchRanker::defaultOrder(zero, later));
    EXPECT_TRUE(SearchRanker::defaultOrder(later, recent)); // pinned first whatever the times
    EXPECT_TRUE(SearchRanker::defaultOrder(recent, old));
    EXPECT_FALSE(SearchRanker::defaultOrder(old, recent));
    EXPECT_FALSE(SearchRanker::defaultOrder(recent, recent));
    EXPECT_FALSE(SearchRanker::defaultOrder(zero, pinnedAt(6, 0)));
}

// Three words each, many alike, with times, pins and copy counts drawn from `random`; the ids
// are `idStep` apart.
std::vector<ClipHeader> wordHeaders(std::mt19937& random, int count, std::int64_t idStep = 1) {
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "alps", "alphabet", "lap"};
    std::vector<ClipHeader> headers;
    for (int i = 0; i < count; ++i) {
        std::string key;
        for (int w = 0; w < 3; ++w)
            key += std::string(words[random() % 7]) + " ";
        headers.push_back(clip(i * idStep, key, static_cast<double>(random() % 4) - 1, random() % 10 == 0,
                               static_cast<std::int64_t>(random() % 3)));
    }
    return headers;
}

// Picking the best few must give exactly the head of the full order, ties included.
TEST(SearchRanker, BestFewAreTheHeadOfTheFullOrder) {
    std::mt19937 random(7);
    const std::vector<ClipHeader> headers = wordHeaders(random, 3'000);
    const auto query = termsQuery({"alp"});
    const auto all = SearchRanker::rankPositions(headers, query, std::nullopt, now, headers.size());
    // Makes sure that even the largest limit below cuts something off, and that `all.begin() +
    // limit` stays inside the vector.
    ASSERT_GT(all.size(), 100u);
    for (const std::size_t limit : {1u, 10u, 100u}) {
        const auto few = SearchRanker::rankPositions(headers, query, std::nullopt, now, limit);
        // With both end iterators given, std::equal also compares the lengths, so a result shorter
        // than the limit fails.
        EXPECT_TRUE(std::equal(few.begin(), few.end(), all.begin(), all.begin() + static_cast<long>(limit)))
            << limit;
    }
    // The full order is non-increasing in score and, within a score, in last use.
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto& a = headers[static_cast<std::size_t>(all[i - 1])];
        const auto& b = headers[static_cast<std::size_t>(all[i])];
        // The optionals can be dereferenced unchecked: without full-text hits a header is ranked
        // only if its term scored.
        const int termA = *FuzzyMatcher::score(asBytes("alp"), a.searchBytes());
        const int termB = *FuzzyMatcher::score(asBytes("alp"), b.searchBytes());
        const double scoreA = SearchRanker::totalScore(a, termA, now),
                     scoreB = SearchRanker::totalScore(b, termB, now);
        ASSERT_GE(scoreA, scoreB);
        if (scoreA != scoreB)
            continue;
        // Equal score and equal time leave the position in the input as the last tie-break, the
        // lower one first.
        if (a.lastUsedAt == b.lastUsedAt) {
            ASSERT_LT(all[i - 1], all[i]);
        } else {
            ASSERT_GT(a.lastUsedAt, b.lastUsedAt);
        }
    }
}

// The full-text hits may arrive while the keys are scanned: the headers that miss a term wait
// for them, and the result and the kept positions are those of hits known from the start.
TEST(SearchRanker, HitsThatArriveLaterRankAsHitsKnownFromTheStart) {
    std::mt19937 random(11);
    const std::vector<ClipHeader> headers = wordHeaders(random, 2'000, 3);
    SearchRanker::ClipIDs some;
    for (const ClipHeader& header : headers)
        if (random() % 4 == 0)
            some.insert(header.id);
    // Candidates are positions in `headers`, in ascending order. The second list, with every third
    // position, checks that a pass over a subset still reports positions in the whole vector.
    std::vector<std::int32_t> all(headers.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::int32_t>(i);
    std::vector<std::int32_t> everyThird;
    for (std::size_t i = 0; i < all.size(); i += 3)
        everyThird.push_back(all[i]);

    // `hitsAskedFor` depends on the terms and keys alone. It is true even where `hits` is empty or
    // absent, because the first pass cannot know that and has to set the header aside.
    struct Case {
        std::vector<std::string> terms;
        std::optional<SearchRanker::ClipIDs> hits;
        bool hitsAskedFor; // some header misses a term
    };
    const Case cases[] = {
        {{"alp"}, some, true},             // fuzzy misses wait for the hits
        {{"a"}, some, false},              // every key holds it: the hits are never needed
        {{"alp", "zzz"}, some, true},      // a term no key holds: only hits are kept
        {{"gam", "delta"}, std::nullopt, true},
        {{"gam", "delta"}, SearchRanker::ClipIDs{}, true},
        {{"nothing"}, some, true},
        {{"nothing"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const auto query = termsQuery(c.terms);
        for (const auto& candidates : {std::span<const std::int32_t>(all), std::span<const std::int32_t>(everyThird)}) {
            for (const std::size_t limit : {std::size_t{7}, std::size_t{5'000}}) {
                // The -1 stands for what the vector already holds: rankPositions has to add behind
                // it, and the erase takes it off again. For "nothing" without hits no position is
                // added, so without the -1 the erase would have no element to remove.
                std::vector<std::int32_t> matchedNow{-1};
                const auto now_ = SearchRanker::rankPositions(headers, candidates, query, c.hits, now, limit, &matchedNow);
                matchedNow.erase(matchedNow.begin());

                // Settled as the hits arrive, or first without them below the worst of the
                // best found meanwhile, as a search does before it waits.
                for (const bool belowFirst : {false, true}) {
                    // Each round needs a fresh pass, since settling changes it. scorePass gets a
                    // null pointer in place of the hits, so headers that miss a term go to
                    // `pending`; settle then decides them with the real hits and must reach the
                    // ranking computed in one go.
                    SearchRanker::Pass later;
                    SearchRanker::scorePass(later, headers, candidates, query, nullptr, now, limit);
                    if (limit > headers.size()) { // below a limit, some are beaten without asking
                        EXPECT_EQ(!later.pending.empty(), c.hitsAskedFor) << c.terms[0];
                    }
                    // A cut-off exists only once `best` is full: its last entry then has the
                    // lowest score that still counts. With fewer entries any pending header could
                    // get in. With the limit of 5,000 this never applies, as there are 2,000
                    // headers.
                    if (belowFirst && later.best.size() >= limit)
                        SearchRanker::settleBelow(later, later.best.back().score);
                    SearchRanker::settle(later, SearchRanker::HitSet(c.hits), limit);
                    std::vector<std::int32_t> positions;
                    for (const SearchRanker::Scored& entry : later.best)
                        positions.push_back(entry.position);
                    EXPECT_EQ(positions, now_) << c.terms[0] << " limit " << limit;
                    // Kept too: every header that waited for the hits.
                    EXPECT_TRUE(std::ranges::is_sorted(later.matched)) << c.terms[0];
                    // `matched` may hold more than the one-go result, because headers that waited
                    // stay in it even if no hit came, so the check is for inclusion and not
                    // equality. std::ranges::includes needs both ranges sorted.
                    EXPECT_TRUE(std::ranges::includes(later.matched, matchedNow)) << c.terms[0];
                }
            }
        }
    }
}

// The columns hold a copy of what the scan reads; over them a pass must give what it gives over
// the headers, for every filter a row answers itself and for those it leaves to the header.
TEST(SearchRanker, ColumnsScoreAsTheHeadersDo) {
    std::mt19937 random(5);
    std::vector<ClipHeader> headers = wordHeaders(random, 3'000);
    // Spreads the filtered fields with different periods so that the filters cut across each
    // other. createdAt moves away from lastUsedAt, which clip() sets to the same time, and reaches
    // back 39 days, so that the ten-day range below keeps some headers and drops others. Copy
    // counts of 0 to 6 run from the negative boost to the cap.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        ClipHeader& header = headers[i];
        header.kind = i % 3 == 0 ? ClipKind::link : ClipKind::text;
        header.isLocked = i % 11 == 0;
        header.createdAt = now.addingSeconds(-static_cast<double>(i % 40) * day);
        header.source.appName = i % 2 == 0 ? "Editor" : "Terminal";
        header.copyCount = static_cast<std::int64_t>(i % 7);
    }
    SearchRanker::SearchColumns columns;
    // Row i has to describe header i, because both passes take the same positions. A header that
    // append refused would shift all later rows, so the test stops there.
    for (const ClipHeader& header : headers)
        ASSERT_TRUE(columns.append(header));
    ASSERT_EQ(columns.size(), headers.size());
    std::vector<std::int32_t> all(headers.size());
    std::iota(all.begin(), all.end(), 0);

    const auto with = [](std::vector<std::string> terms, auto change) {
        SearchQuery query = termsQuery(std::move(terms));
        change(query);
        return query;
    };
    const auto same = [](SearchQuery&) {};
    const SearchQuery queries[] = {
        with({"alp"}, same),
        with({"a", "beta"}, same),
        with({"lap"}, [](SearchQuery& q) { q.kinds = {ClipKind::link}; }),
        with({"gam"}, [](SearchQuery& q) { q.pinnedOnly = true; }),
        with({"del"}, [](SearchQuery& q) { q.lockedOnly = true; }),
        with({"alps"}, [](SearchQuery& q) { q.dateRange = DateInterval{now.addingSeconds(-10 * day), now}; }),
        with({"beta"}, [](SearchQuery& q) { q.apps = {"editor"}; }),
        with({"nothing"}, same),
    };
    for (const SearchQuery& query : queries) {
        for (const std::size_t limit : {std::size_t{5}, std::size_t{5'000}}) {
            SearchRanker::Pass overHeaders;
            SearchRanker::Pass overColumns;
            SearchRanker::scorePass(overHeaders, headers, all, query, nullptr, now, limit);
            SearchRanker::scorePass(overColumns, columns, headers, all, query, nullptr, now, limit);
            // Takes the score along with the position, so that a column holding a wrong value
            // shows even where the order happens to come out the same.
            const auto positions = [](const SearchRanker::Pass& pass) {
                std::vector<std::pair<std::int32_t, double>> kept;
                for (const SearchRanker::Scored& entry : pass.best)
                    kept.emplace_back(entry.position, entry.score);
                return kept;
            };
            EXPECT_EQ(positions(overColumns), positions(overHeaders)) << query.terms[0] << " limit " << limit;
            EXPECT_EQ(overColumns.matched, overHeaders.matched) << query.terms[0];
        }
    }
    columns.clear();
    EXPECT_EQ(columns.size(), 0u);
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// The key scan tests sixteen starts at once; it must find what a plain search finds, at block
// edges, in the tail and with repeated bytes.
TEST(FuzzyMatcher, FirstOccurrenceIsThePlainSearchsAnswer) {
    // Texts of 0 to 69 bytes run from empty to four full blocks of sixteen with a tail of five.
    // With two to four different letters, partial matches and repeats are frequent, and a term of
    // up to 6 bytes can be longer than its text, where the answer must be "not found".
    std::mt19937 random(7);
    for (int round = 0; round < 20'000; ++round) {
        const std::size_t textLength = random() % 70;
        const std::size_t termLength = 1 + random() % 6;
        const char alphabet = static_cast<char>('a' + 1 + random() % 3);
        std::string text(textLength, 'a');
        std::string term(termLength, 'a');
        for (char& c : text)
            c = static_cast<char>('a' + random() % static_cast<unsigned>(alphabet - 'a' + 1));
        for (char& c : term)
            c = static_cast<char>('a' + random() % static_cast<unsigned>(alphabet - 'a' + 1));
        const auto found = FuzzyMatcher::firstOccurrence(asBytes(term), asBytes(text));
        const auto at = text.find(term);
        ASSERT_EQ(found, at == std::string::npos ? std::nullopt : std::optional(at)) << term << " in " << text;
    }
}

// The id sets range from close together to far apart. One bit per id from 3 to 2^40 would take
// about 128 GiB, so a set cannot simply span its range, and the distance from the smallest 64-bit
// value to 9 does not fit a signed 64-bit integer.
TEST(SearchRanker, HitSetAnswersForDenseAndSpreadIds) {
    const std::vector<std::vector<std::int64_t>> sets = {
        {1, 2, 3, 64, 65, 100'000}, {-5, 0, 7}, {3, std::int64_t{1} << 40}, {std::numeric_limits<std::int64_t>::min(), 9}};
    for (const auto& ids : sets) {
        const SearchRanker::ClipIDs hits(ids.begin(), ids.end());
        const SearchRanker::HitSet set(hits);
        for (const std::int64_t id : ids) {
            EXPECT_TRUE(set.contains(id)) << id;
            // The neighbours that exist: the smallest id has none below it.
            for (const int step : {-1, 1}) {
                if ((step < 0 && id == std::numeric_limits<std::int64_t>::min()) ||
                    (step > 0 && id == std::numeric_limits<std::int64_t>::max())) {
                    continue;
                }
                const std::int64_t near = id + step;
                // A neighbour may itself be in the set, as 2 is beside 1, so the answer is
                // compared with the plain set and not with false.
                EXPECT_EQ(set.contains(near), hits.contains(near)) << near;
            }
        }
        // The largest id is in none of the sets, and its distance from a negative smallest id
        // overflows a signed 64-bit integer.
        EXPECT_FALSE(set.contains(std::numeric_limits<std::int64_t>::max()));
    }
    EXPECT_FALSE(SearchRanker::HitSet(std::nullopt).contains(1));
    EXPECT_FALSE(SearchRanker::HitSet(SearchRanker::ClipIDs{}).contains(0));
}

// A query narrows another if its matches all lie among the earlier ones, so that only those need
// scanning again. The fuzzy sums expected above explain the length limit: without any bonus 10
// bytes leave 325 - 250 = 75, while 11 leave 50, less than the 60 that is no score. From 17 bytes
// on there is no fuzzy step, so a longer term matches only where the shorter one occurs.
TEST(SearchRanker, NarrowsOnlyWhereNothingCanBeFoundAnew) {
    struct Case {
        std::vector<std::string> previous, next;
        bool narrows;
    };
    const Case cases[] = {
        {{"co"}, {"con"}, true},
        {{"con"}, {"con", "b"}, true},
        {{"con", "b"}, {"con", "be"}, true},
        {{"abcdefghij"}, {"abcdefghijk"}, true},  // 10 bytes: every fuzzy match stays
        {{"abcdefghijk"}, {"abcdefghijkl"}, false}, // 11: a longer form can pass the fuzzy floor alone
        {{"my note"}, {"my notes"}, true},          // a phrase matches only where it occurs
        {{"abcdefghijklmnopq"}, {"abcdefghijklmnopqr"}, true},
        {{"con"}, {"co"}, false},
        {{"con"}, {"xcon"}, false},
        {{"con", "b"}, {"con"}, false},
        {{}, {"c"}, false},
        {{"c"}, {}, false},
    };
    for (const auto& c : cases) {
        SearchQuery previous, next;
        previous.terms = c.previous;
        next.terms = c.next;
        // The newer query comes first here, the other way round from the fields of Case. The
        // message tests for an empty list because back() on an empty vector is undefined.
        EXPECT_EQ(SearchRanker::narrows(next, previous), c.narrows) << (c.next.empty() ? "" : c.next.back());
        next.kinds = {ClipKind::link}; // other filters: nothing is carried over
        EXPECT_FALSE(SearchRanker::narrows(next, previous));
    }
}

} // namespace
} // namespace orvel
