/*
 * Checks a clip store against a real database in a temporary folder: the order and paging of the
 * history, header look-up by id, the contents of items, full-text search, and the pin, protect and
 * use marks that the lists depend on. Tests write rows straight into the database through a side
 * connection and read them back through the store, so they can plant states that its methods would
 * not produce. Expected values come from the seeded rows, or from a plain SQL statement run on the
 * side connection. Missing clips are expected to give empty results, while failed look-ups give
 * errors that carry an SQLite code.
 */
#include "OrvelStore/ClipStore.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sqlite3.h>

#include <set>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::ClipRow;
using test::TempFolder;
using Ids = std::unordered_set<std::int64_t>;

// gtest builds a new fixture object for each test, so rows seeded by one test are not seen by
// another.
class ClipStoreRead : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = ClipStore::open(folder.path());
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs with a null
        // store.
        ASSERT_TRUE(opened) << opened.error().description();
        store = std::move(*opened);
        // Opened after the store, because nothing in the fixture creates the tables that the side
        // connection inserts into.
        db = test::openSide(folder / "orvel.sqlite");
    }

    std::int64_t clip(const ClipRow& row) { return test::insertClip(*db, row); }

    // Inserts one row of an item; `item` and `ord` set its place, whatever the order of the calls.
    // Leaving out both text and asset is allowed and makes a row with no data source.
    void representation(std::int64_t id, int item, int ord, std::optional<std::string> inlineText,
                        std::optional<std::string> asset) {
        auto insert = db->prepare("INSERT INTO clip_rep VALUES (?, ?, ?, 'public.utf8-plain-text', ?, ?, 0)");
        ASSERT_TRUE(insert);
        // Parameter 4, the inline data, starts out absent and is bound again below only if text
        // was given. An empty string therefore still counts as data, unlike std::nullopt.
        insert->bindAll(id, item, ord, std::optional<ByteView>(), asset);
        if (inlineText) {
            insert->bind(4, asBytes(*inlineText));
        }
        ASSERT_TRUE(insert->run());
    }

    std::vector<std::int64_t> historyIds() {
        std::vector<std::int64_t> ids;
        // Held in a local because a range-for directly over value() of a temporary result could
        // leave the loop with a dangling reference before C++23.
        const auto headers = store->allHeaders().value();
        for (const ClipHeader& header : headers) {
            ids.push_back(header.id);
        }
        return ids;
    }

    // The clip must exist, as the optional header is dereferenced unchecked. -1 stands for "no pin
    // order", a value no test expects.
    double pinOrder(std::int64_t id) { return store->header(id).value()->pinnedOrder.value_or(-1); }

    // Members are destroyed in reverse order, so the side connection and then the store go before
    // the folder they work in.
    TempFolder folder;
    std::unique_ptr<ClipStore> store;
    std::unique_ptr<Database> db;
};

TEST_F(ClipStoreRead, ListsLiveClipsInHistoryOrder) {
    // Inserted out of history order, so insertion order can't pass by luck: pin orders 1 and 2 put
    // a before b, then the times 30 and 10 put d before c.
    const auto c = clip({.lastUsedAt = 10});
    const auto b = clip({.lastUsedAt = 1, .pinned = true, .pinnedOrder = 2});
    const auto trashed = clip({.lastUsedAt = 50, .deletedAt = 60});
    const auto d = clip({.lastUsedAt = 30});
    const auto a = clip({.lastUsedAt = 2, .pinned = true, .pinnedOrder = 1});
    EXPECT_EQ(historyIds(), (std::vector<std::int64_t>{a, b, d, c}));

    // The same order as the one statement "ORDER BY pinned DESC, pinned_order, last_used_at DESC",
    // also for ties and for flag values no operation writes.
    clip({.lastUsedAt = 30});
    clip({.lastUsedAt = 5, .pinned = true, .pinnedOrder = 1});
    test::exec(*db, "UPDATE clip SET pinned = 2 WHERE id = " + std::to_string(c));
    test::exec(*db, "UPDATE clip SET pinned = -1, pinned_order = 0 WHERE id = " + std::to_string(d));
    std::vector<std::int64_t> expected;
    // Gives c first (pinned 2), then the new clip with pin order 1 used at 5, a with the same
    // order used at 2, b, the new unpinned clip, and d (pinned -1) last. The id settles what is
    // still equal.
    auto select = db->prepare("SELECT id FROM clip WHERE deleted_at IS NULL "
                              "ORDER BY pinned DESC, pinned_order, last_used_at DESC, id");
    while (select->step().value()) {
        expected.push_back(select->int64(0));
    }
    EXPECT_EQ(historyIds(), expected);

    // The trash is left out of the list but not out of single reads.
    EXPECT_EQ(store->header(trashed).value()->lastUsedAt, Date{50});
    // An unknown id is a successful result holding nothing, not an error.
    EXPECT_FALSE(store->header(999).value());
    EXPECT_FALSE(store->previewText(999).value());
}

// Pages of every size, joined, are the whole list: pinned clips with the first, clips used at
// the same moment split across a page boundary without loss or repeat, odd flag values last.
TEST_F(ClipStoreRead, PagesJoinIntoTheWholeList) {
    for (int i = 0; i < 7; ++i) {
        clip({.lastUsedAt = 40});
    }
    for (int i = 0; i < 5; ++i) {
        clip({.lastUsedAt = 10.0 + i});
    }
    const auto pinned = clip({.lastUsedAt = 1, .pinned = true, .pinnedOrder = 1});
    const auto negative = clip({.lastUsedAt = 90});
    test::exec(*db, "UPDATE clip SET pinned = -1 WHERE id = " + std::to_string(negative));
    clip({.lastUsedAt = 99, .deletedAt = 100});
    const auto whole = historyIds();
    ASSERT_EQ(whole.size(), 14u);

    // Limits 1, 3 and 5 cut into the run of seven clips used at 40, 7 cuts right behind it, 12
    // fills a page exactly, and 13 and 50 fit everything on one page.
    for (const std::size_t limit : {1u, 3u, 5u, 7u, 12u, 13u, 50u}) {
        std::vector<std::int64_t> joined;
        std::optional<ClipStore::HeaderCursor> cursor;
        int pages = 0;
        // An empty cursor means both "start at the beginning" and "no more pages", so the loop has
        // to fetch once before it tests the cursor.
        do {
            auto page = store->headerPage(cursor, limit);
            ASSERT_TRUE(page) << page.error().description();
            if (pages == 0) {
                ASSERT_FALSE(page->headers.empty());
                EXPECT_EQ(page->headers.front().id, pinned) << "limit " << limit;
                // The count covers the whole live history of 14, pinned and oddly flagged clips
                // included, however small the page.
                EXPECT_EQ(page->liveClips, whole.size());
            }
            for (const ClipHeader& header : page->headers) {
                joined.push_back(header.id);
            }
            cursor = page->next;
            // Limit 1 needs the most pages, 13, so 30 is reached only if the cursor stops
            // advancing.
            ASSERT_LT(++pages, 30) << "the pages do not end";
        } while (cursor);
        // Comparing the sequences in order catches a lost, repeated or misplaced clip alike.
        EXPECT_EQ(joined, whole) << "limit " << limit;
        // Twelve unpinned clips: a page per `limit` of them, and one more when they fill the last.
        EXPECT_EQ(pages, static_cast<int>(12 / limit + 1)) << "limit " << limit;
    }
}

// Every third of the 600 clips is trashed, so 400 headers are due. Trashed and unknown ids drop
// out without failing the call, and the order of the headers is left open.
TEST_F(ClipStoreRead, ReadsLiveHeadersById) {
    std::vector<std::int64_t> asked;
    std::set<std::int64_t> live;
    for (int i = 0; i < 600; ++i) {
        const bool trashed = i % 3 == 0;
        const auto id = clip({.lastUsedAt = static_cast<double>(i), .deletedAt = trashed ? std::optional(1.0) : std::nullopt});
        asked.push_back(id);
        if (!trashed) {
            live.insert(id);
        }
    }
    asked.push_back(99'999);
    asked.push_back(asked.front()); // a repeat
    auto headers = store->liveHeaders(asked);
    ASSERT_TRUE(headers) << headers.error().description();
    std::set<std::int64_t> got;
    for (const ClipHeader& header : *headers) {
        // insert() reports false for an id already in the set; comparing the sets alone would hide
        // a header returned twice.
        EXPECT_TRUE(got.insert(header.id).second) << "twice: " << header.id;
    }
    EXPECT_EQ(got, live);
    EXPECT_TRUE(store->liveHeaders({}).value().empty());
}

TEST_F(ClipStoreRead, PinsAfterThePinnedClipsAndMarksUse) {
    const auto first = clip({});
    const auto second = clip({});
    const auto third = clip({});
    ASSERT_TRUE(store->setPinned(first, true));
    ASSERT_TRUE(store->setPinned(second, true));
    ASSERT_TRUE(store->setPinned(third, true));
    EXPECT_EQ(pinOrder(first), 1);
    EXPECT_EQ(pinOrder(second), 2);
    EXPECT_EQ(pinOrder(third), 3);

    // Unpinning clears the order, and pinning again takes one past the highest in use: first had
    // 1, third holds 3, so first comes back with 4 and moves to the end.
    ASSERT_TRUE(store->setPinned(first, false));
    EXPECT_FALSE(store->header(first).value()->isPinned);
    EXPECT_FALSE(store->header(first).value()->pinnedOrder);
    ASSERT_TRUE(store->setPinned(first, true));
    EXPECT_EQ(pinOrder(first), 4);
    EXPECT_EQ(historyIds(), (std::vector<std::int64_t>{second, third, first}));

    ASSERT_TRUE(store->setProtected(second, true));
    EXPECT_TRUE(store->header(second).value()->isProtected);
    ASSERT_TRUE(store->setProtected(second, false));
    EXPECT_FALSE(store->header(second).value()->isProtected);

    // Use marks touch trashed clips too, without restoring them.
    const auto trashed = clip({.lastUsedAt = 1, .deletedAt = 2});
    // 500.5 has an exact binary form, so the time can be compared for equality after its trip
    // through the database.
    ASSERT_TRUE(store->markUsed(trashed, Date{500.5}));
    EXPECT_EQ(store->header(trashed).value()->lastUsedAt, Date{500.5});
    EXPECT_EQ(historyIds().size(), 3u);

    // Ids that match nothing change nothing and fail nothing.
    EXPECT_TRUE(store->markUsed(999, Date{1}));
    EXPECT_TRUE(store->setPinned(999, true));
    EXPECT_TRUE(store->setProtected(999, true));
    // Pinning a clip that is already pinned moves it to the end: third goes from 3 to 5, one past
    // the 4 that first holds.
    ASSERT_TRUE(store->setPinned(third, true));
    EXPECT_EQ(pinOrder(third), 5) << "pinning a missing clip changed nothing";
}

TEST_F(ClipStoreRead, ReadsItemsInOrderDroppingUnreadableRepresentations) {
    const auto id = clip({});
    const std::string large(100'000, 'L');
    const std::string kept = store->assets().write(asBytes(large), "bin").value();
    const std::string lost = store->assets().write(asBytes("gone"), "bin").value();
    // Writing the asset first gives a well-formed name, so the row fails only because its file is
    // missing.
    fs::remove(store->assets().path(lost).value());

    // The second representation goes in before the first, so the result must be ordered by `ord`
    // and not by insertion.
    representation(id, 0, 1, "item 0, second", std::nullopt);
    representation(id, 0, 0, "item 0, first", std::nullopt);
    representation(id, 1, 0, std::nullopt, lost);                 // its file was deleted
    representation(id, 2, 0, std::nullopt, std::nullopt);         // neither inline data nor asset
    // A name that leads out of the asset folder to a real file: the database itself.
    ASSERT_TRUE(fs::is_regular_file(store->assets().root() / "../orvel.sqlite"));
    representation(id, 3, 0, std::nullopt, "../orvel.sqlite");
    representation(id, 4, 0, "", std::nullopt);                   // empty data is data
    representation(id, 4, 1, std::nullopt, kept);

    const auto items = store->items(id).value();
    // Items 1, 2 and 3 lose their only representation and disappear with it, so items[1] below is
    // the clip's item 4.
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(items[0].representations.size(), 2u);
    EXPECT_EQ(asText(items[0].representations[0].data), "item 0, first");
    EXPECT_EQ(asText(items[0].representations[1].data), "item 0, second");
    ASSERT_EQ(items[1].representations.size(), 2u);
    EXPECT_TRUE(items[1].representations[0].data.empty());
    EXPECT_EQ(asText(items[1].representations[1].data), large);

    EXPECT_TRUE(store->items(999).value().empty());
}

TEST_F(ClipStoreRead, SearchesTermsLiterally) {
    const auto quoted = clip({.ftsBody = R"(she said "hi" twice)"});
    const auto star = clip({.ftsBody = "glob a*b and a+b"});
    const auto near = clip({.ftsBody = "call NEAR(x y) here"});
    const auto syntax = clip({.ftsBody = "col:umn ^start (paren) -minus"});
    const auto plain = clip({.ftsBody = "Hello World, abcdef"});
    const auto locked = clip({.locked = true});
    (void)locked;

    struct Case {
        const char* name;
        std::vector<std::string> terms;
        Ids expected;
    };
    // Terms match as plain text inside the body. "abc*" finds nothing, although a prefix query
    // would find "abcdef", because no body has a star after "abc"; "AND" finds the ordinary word
    // in "glob a*b and a+b".
    const Case cases[] = {
        {"double quotes", {R"("hi")"}, {quoted}},
        {"an unbalanced quote", {R"(said "hi)"}, {quoted}},
        {"only quotes", {R"(""")"}, {}},
        {"a star", {"a*b"}, {star}},
        {"a star as prefix syntax", {"abc*"}, {}},
        {"NEAR", {"NEAR(x"}, {near}},
        {"operator words", {"AND"}, {star}},
        {"operator words that match nothing", {"OR NOT"}, {}},
        {"a column filter", {"col:umn"}, {syntax}},
        {"an anchor", {"^start"}, {syntax}},
        {"parentheses and minus", {"(paren) -minus"}, {syntax}},
        {"any letter case", {"hELLo"}, {plain}},
        {"all terms must match", {"hello", "abc"}, {plain}},
        {"all terms must match, one misses", {"hello", "said"}, {}},
        {"a semicolon and SQL", {"'); DROP TABLE clip; --"}, {}},
    };
    for (const Case& c : cases) {
        auto found = store->fullTextMatches(c.terms, 100);
        ASSERT_TRUE(found) << c.name << ": " << found.error().description();
        EXPECT_EQ(*found, c.expected) << c.name;
    }
    // Five clips with text and the locked one are still there, so the term containing SQL was only
    // searched for.
    EXPECT_EQ(historyIds().size(), 6u);
    EXPECT_EQ(store->fullTextMatches(std::vector<std::string>{"a"}, 0).value(), Ids{});
}

// A search that has moved on stops its look-up; the connection then answers the next one.
TEST_F(ClipStoreRead, AFullTextLookUpStopsWhenAskedTo) {
    const auto plain = clip({.ftsBody = "Hello World, abcdef"});
    const std::vector<std::string> terms{"hello"};
    // Already set before the call, so the outcome does not depend on timing between threads.
    const std::atomic<bool> stopped = true;
    const auto given = store->fullTextMatches(terms, 100, &stopped);
    ASSERT_FALSE(given);
    // Stopping is reported as an error, so a caller can tell an abandoned look-up from one that
    // found nothing.
    EXPECT_EQ(given.error().as<SQLiteError>()->code, SQLITE_INTERRUPT);
    const std::atomic<bool> running = false;
    EXPECT_EQ(store->fullTextMatches(terms, 100, &running).value(), Ids{plain});
    EXPECT_EQ(store->fullTextMatches(terms, 100).value(), Ids{plain});
}

TEST_F(ClipStoreRead, LeavesTermsOfTwoCharactersOrFewerToTheCaller) {
    const auto abc = clip({.ftsBody = "xABCx"});
    const auto umlauts = clip({.ftsBody = "größe äöü"});
    struct Case {
        const char* name;
        std::vector<std::string> terms;
        Ids expected;
    };
    // "zz" occurs in neither body, yet the last case still finds a clip: skipped terms do not
    // narrow the result, and the caller has to check them itself. "ÄÖÜ" is long enough because
    // characters count, not bytes.
    const Case cases[] = {
        {"three characters", {"abc"}, {abc}},
        {"three non-ASCII characters", {"ÄÖÜ"}, {umlauts}},
        {"short terms beside a long one are skipped", {"ab", "zz", "abc"}, {abc}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store->fullTextMatches(c.terms, 100).value(), c.expected) << c.name;
    }

    // With only short terms the database is not asked at all: even a broken index does not fail.
    test::exec(*db, "DROP TABLE clip_fts");
    // Length is counted in visible characters: the two flags and the two accented letters are four
    // code points each, but only two characters. No terms at all and an empty term give an empty
    // set as well.
    const std::vector<std::vector<std::string>> shortOnly = {
        {"ab", "c"}, {}, {""}, {"ö"}, {"🇩🇪🇫🇷"}, {"e\u0301e\u0301"},
    };
    for (const auto& terms : shortOnly) {
        auto found = store->fullTextMatches(terms, 100);
        ASSERT_TRUE(found) << terms.size();
        EXPECT_TRUE(found->empty());
    }
    // A three-character term does reach the dropped index and fails, which shows that the
    // successes above came from not asking it.
    auto failed = store->fullTextMatches(std::vector<std::string>{"abc"}, 100);
    ASSERT_FALSE(failed);
    // as() gives a null pointer for another kind of error, so this is asserted before the code is
    // read.
    ASSERT_NE(failed.error().as<SQLiteError>(), nullptr);
    EXPECT_EQ(failed.error().as<SQLiteError>()->code, SQLITE_ERROR);
}

} // namespace
} // namespace orvel
