// The launch's load of a large history: newest clips first, the rest in pages, with captures,
// searches and edits arriving while the pages still come.
#include "LibraryTestSupport.h"

#include "OrvelCore/Search/SearchQuery.h"

#include <QTest>

#include <algorithm>
#include <set>

namespace orvel {
namespace {

using test::LibraryTest;

// Enough unpinned clips for the newest page and three more, the last one short.
constexpr std::size_t historySize = ClipLibrary::newestPageSize + 2 * ClipLibrary::loadPageSize + 37;

class LoadTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        sql("BEGIN");
        // Clip i was last used at i: the newest has the highest number.
        for (std::size_t i = 1; i <= historySize; ++i) {
            ids.push_back(i == oldestNumber ? 0
                                            : test::insertClip(*side, {.title = "clip " + std::to_string(i),
                                                                       .lastUsedAt = static_cast<double>(i)}));
        }
        pinnedA = test::insertClip(*side, {.title = "pinned a", .lastUsedAt = 1, .pinned = true, .pinnedOrder = 1});
        pinnedB = test::insertClip(*side, {.title = "pinned b", .lastUsedAt = 2, .pinned = true, .pinnedOrder = 2});
        sql("COMMIT");
        // Stored as a capture would, so copying its text again finds it.
        ids[oldestNumber - 1] = stored("old zephyrquartz note", static_cast<double>(oldestNumber));
    }

    std::int64_t idOf(std::size_t number) const { return ids[number - 1]; }

    // Starts the paged load; `atNewest` runs inside the first page's callback, before any later
    // page can arrive. Returns once the whole history is in.
    void loadInPages(const std::function<void()>& atNewest = {}) {
        bool newest = false;
        bool done = false;
        bool newestBeforeDone = false;
        library->loadNewestFirst(
            [&] {
                newest = true;
                EXPECT_TRUE(library->isLoading());
                if (atNewest) {
                    atNewest();
                }
            },
            [&] {
                newestBeforeDone = newest;
                done = true;
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; })) << "the pages did not all come";
        EXPECT_TRUE(newestBeforeDone);
        EXPECT_FALSE(library->isLoading());
    }

    std::vector<std::int64_t> listedIds() const {
        std::vector<std::int64_t> all;
        for (const ClipHeader& header : library->headers()) {
            all.push_back(header.id);
        }
        return all;
    }
    std::vector<std::int64_t> storedIds() const {
        std::vector<std::int64_t> all;
        const auto headers = store->allHeaders();
        for (const ClipHeader& header : headers.value()) {
            all.push_back(header.id);
        }
        return all;
    }
    // The whole list equals the store's, with each clip once.
    void expectWholeHistory() {
        const auto listed = listedIds();
        EXPECT_EQ(std::set<std::int64_t>(listed.begin(), listed.end()).size(), listed.size()) << "a clip twice";
        EXPECT_EQ(listed, storedIds());
    }

    static constexpr std::size_t oldestNumber = 3;
    std::vector<std::int64_t> ids;
    std::int64_t pinnedA = 0;
    std::int64_t pinnedB = 0;
};

TEST_F(LoadTest, ListsTheNewestFirstThenTheWholeHistoryInPages) {
    std::uint64_t revisionAtNewest = 0;
    loadInPages([&] {
        // The pinned clips and the newest page, nothing older yet.
        const auto& headers = library->headers();
        ASSERT_EQ(headers.size(), 2 + ClipLibrary::newestPageSize);
        EXPECT_EQ(headers[0].id, pinnedA);
        EXPECT_EQ(headers[1].id, pinnedB);
        EXPECT_EQ(headers[2].id, idOf(historySize));
        EXPECT_EQ(headers.back().id, idOf(historySize - ClipLibrary::newestPageSize + 1));
        revisionAtNewest = library->revision();
    });
    expectWholeHistory();
    // Each later page was its own change: three pages, three more revisions at least.
    EXPECT_GE(library->revision(), revisionAtNewest + 3);
}

TEST_F(LoadTest, KeepsCopiesMadeWhileThePagesCome) {
    loadInPages([&] {
        ingestText("copied during the load");
        clock.advance(1);
        // The same text as a clip no page has brought yet: that clip moves to the front.
        ingestText("old zephyrquartz note");
        clock.advance(1);
        ingestText("copied last");
    });
    settle();
    expectWholeHistory();
    const auto& headers = library->headers();
    ASSERT_GE(headers.size(), 5u);
    EXPECT_EQ(headers[2].title, "copied last");
    EXPECT_EQ(headers[3].id, idOf(oldestNumber));
    EXPECT_EQ(headers[4].title, "copied during the load");
    EXPECT_EQ(headers.size(), historySize + 2 + 2);
}

TEST_F(LoadTest, SearchDuringTheLoadFindsClipsNotListedYet) {
    std::vector<std::int64_t> found;
    bool listedAtSearch = true;
    loadInPages([&] {
        listedAtSearch = std::ranges::find(library->headers(), idOf(oldestNumber), &ClipHeader::id) !=
                         library->headers().end();
        SearchQuery query;
        query.terms = {"zephyrquartz"};
        for (const ClipHeader& header : library->search(query)) {
            found.push_back(header.id);
        }
    });
    EXPECT_FALSE(listedAtSearch) << "the old clip was listed already: the search proves nothing";
    EXPECT_EQ(found, std::vector<std::int64_t>{idOf(oldestNumber)});

    // Once loaded, the same answer from the list alone.
    SearchQuery query;
    query.terms = {"zephyrquartz"};
    const auto after = library->search(query);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().id, idOf(oldestNumber));
}

TEST_F(LoadTest, EditsDuringTheLoadHoldForClipsListedOrNot) {
    const std::int64_t newest = idOf(historySize);
    const std::int64_t old = idOf(10);
    const std::int64_t oldToPin = idOf(20);
    const std::int64_t oldToUse = idOf(30);
    const std::int64_t oldProtected = idOf(40);
    sql("UPDATE clip SET protected = 1 WHERE id = " + std::to_string(oldProtected));
    std::vector<std::int64_t> willMove;
    loadInPages([&] {
        ASSERT_TRUE(library->header(old)) << "a live clip not listed yet is still found";
        willMove = library->trash(std::vector{newest, old, oldProtected});
        library->togglePin(oldToPin);
        library->markUsed(oldToUse);
    });
    settle();
    EXPECT_EQ(willMove, (std::vector<std::int64_t>{newest, old}));
    expectWholeHistory();
    const auto listed = listedIds();
    EXPECT_EQ(std::ranges::count(listed, newest), 0);
    EXPECT_EQ(std::ranges::count(listed, old), 0);
    EXPECT_EQ(std::ranges::count(listed, oldProtected), 1);
    EXPECT_EQ(rows("deleted_at IS NOT NULL"), 2);
    // Pinned after the pinned clips, and the used one first among the rest.
    ASSERT_GE(listed.size(), 4u);
    EXPECT_EQ(listed[2], oldToPin);
    EXPECT_TRUE(library->headers()[2].isPinned);
    EXPECT_EQ(listed[3], oldToUse);

    // Undo brings both back where they belong.
    bool restored = false;
    library->undoTrash([&](auto) { restored = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored; }));
    expectWholeHistory();
}

TEST_F(LoadTest, AWholeLoadTakesOverThePages) {
    bool wholeDone = false;
    loadInPages([&] { library->load([&] { wholeDone = true; }); });
    EXPECT_TRUE(wholeDone);
    settle();
    expectWholeHistory();

    // A second paged load asked for while one runs waits for it.
    int newestCalls = 0;
    int doneCalls = 0;
    library->loadNewestFirst([&] { ++newestCalls; }, [&] { ++doneCalls; });
    library->loadNewestFirst([&] { ++newestCalls; }, [&] { ++doneCalls; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneCalls == 2; }));
    EXPECT_EQ(newestCalls, 2);
    expectWholeHistory();
}

// A whole load over a list as long as the shown one compares the two a slice per turn (here one
// stride of headers a turn); only a list that differs is told of, and a capture written after the
// read waits for the list instead of going into the one it replaces.
TEST_F(LoadTest, AWholeLoadComparesOverTurnsAndPublishesLaterWritesAfterIt) {
    loaded();
    ASSERT_GT(library->headers().size(), 1024u) << "two strides at least";
    library->setListCheckSlice(std::chrono::nanoseconds::zero());
    int changes = 0;
    QObject::connect(library.get(), &ClipLibrary::headersChanged, [&] { ++changes; });

    const auto revision = library->revision();
    loaded();
    EXPECT_EQ(changes, 0) << "the same list";
    EXPECT_EQ(library->revision(), revision + 1);

    // Only the least recently used clip differs, in the last stride.
    const std::int64_t last = library->headers().back().id;
    sql("UPDATE clip SET copy_count = 7 WHERE id = " + std::to_string(last));
    loaded();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(library->headers().back().id, last);
    EXPECT_EQ(library->headers().back().copyCount, 7);

    bool done = false;
    library->load([&] { done = true; });
    ingestText("captured after the read");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    settle();
    const std::vector<std::string> listed = titles();
    EXPECT_NE(std::ranges::find(listed, "captured after the read"), listed.end());
    expectWholeHistory();

    // A list read while another is still compared takes its place; both loads end.
    sql("UPDATE clip SET copy_count = 8 WHERE id = " + std::to_string(last));
    bool first = false;
    bool second = false;
    library->load([&] { first = true; });
    library->load([&] { second = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }));
    settle();
    EXPECT_EQ(library->headers().back().copyCount, 8);
    expectWholeHistory();
}

} // namespace
} // namespace orvel
