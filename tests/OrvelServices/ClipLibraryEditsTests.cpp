#include "LibraryTestSupport.h"

#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelCore/Search/QueryParser.h"
#include "OrvelCore/Search/SearchQuery.h"
#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Uuid.h"

#include <QTest>

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvel {
namespace {

using test::LibraryTest;
using test::LogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class EditTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const double now = clock.now().secondsSinceReferenceDate;
        first = stored("first clip", now - 1);
        second = stored("second clip", now - 2);
        third = stored("third clip", now - 3);
        loaded();
    }
    std::int64_t first = 0, second = 0, third = 0;
};

// ---- Search ----

TEST_F(EditTest, SearchFindsCollectionsByTheirWords) {
    auto trip = store->createCollection("Road Trip", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(trip);
    ASSERT_TRUE(store->setMembership(std::vector{second}, trip->id, true));
    loaded();

    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> terms;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {{"road-trip"}, {}, {"second clip"}},
        {{"road trip"}, {}, {"second clip"}},
        {{"roadtrip"}, {"clip"}, {}}, // no such collection: nothing, even though terms match
        {{}, {}, {"first clip", "second clip", "third clip"}},
    };
    for (const Case& c : cases) {
        SearchQuery query;
        query.collectionNames = c.words;
        query.terms = c.terms;
        std::vector<std::string> found;
        for (const ClipHeader& header : library->search(query)) {
            found.push_back(header.title);
        }
        EXPECT_EQ(found, c.found) << (c.words.empty() ? "" : c.words[0]);
    }
}

TEST_F(EditTest, SearchRanksTextWithFullTextCandidates) {
    const double now = clock.now().secondsSinceReferenceDate;
    // A word only in the full text, below the title line.
    const std::int64_t deep = stored("heading only\n" + std::string(300, 'x') + " needle-word", now - 4);
    loaded();
    SearchQuery query;
    query.terms = {"needle-word"};
    const auto found = library->search(query);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().id, deep);

    SearchQuery empty;
    EXPECT_EQ(library->search(empty), library->headers());
}

// Writes `count` clips beside the store in one transaction: each gets its kind, its text (title,
// preview and full-text body, plus `extraBody` of its own), a time and every thousandth a pin.
struct LargeHistoryRow {
    std::string kind;
    std::string text;
    std::string extraBody;
    double at = 0;
};
void writeLargeHistory(Database& side, int count, const std::function<LargeHistoryRow(int)>& make) {
    test::exec(side, "BEGIN");
    auto row = side.prepare("INSERT INTO clip (uuid, kind, title, preview_text, created_at, last_used_at, "
                            "copy_count, pinned, pinned_order, content_hash) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, randomblob(32))");
    auto body = side.prepare("INSERT INTO clip_fts (rowid, body) VALUES (?, ?)");
    ASSERT_TRUE(row && body);
    for (int i = 0; i < count; ++i) {
        const LargeHistoryRow made = make(i);
        const bool pinned = i % 1000 == 0;
        row->reset();
        row->bindAll(Uuid::random().uuidString(), made.kind, made.text, made.text, made.at, made.at, 1 + i % 3,
                     pinned ? 1 : 0, pinned ? std::optional<double>(i) : std::nullopt);
        ASSERT_TRUE(row->run());
        body->reset();
        body->bindAll(side.lastInsertRowId(), made.text + made.extraBody);
        ASSERT_TRUE(body->run());
    }
    test::exec(side, "COMMIT");
}

// A large history is ranked in chunks on several threads; the result must be the ranker's own.
TEST_F(LibraryTest, RankingALargeHistoryInChunksGivesTheRankersResult) {
    constexpr std::string_view words[] = {"con",   "report",  "berlin", "contract",
                                          "notes", "timeout", "rep",    "ax"};
    constexpr int count = 40'000;
    writeLargeHistory(*side, count, [&](int i) {
        // Many equal times: ties must fall the same way.
        return LargeHistoryRow{"text",
                               std::string(words[i % 8]) + " " + std::string(words[(i / 8) % 8]) + " " +
                                   std::to_string(i % 977),
                               "", 700'000'000.0 - (i % 5000)};
    });
    loaded();
    ASSERT_EQ(library->headers().size(), static_cast<std::size_t>(count));

    const std::vector<std::vector<std::string>> queries = {
        {"con"}, {"rep", "4"}, {"ax"}, {"berlin", "notes"}, {"zzz"}};
    // Over the headers, then over the copy laid out for the scan once the list has been still.
    for (const bool columns : {false, true}) {
        if (columns) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return library->searchColumnsReady(); }, 10'000));
        }
        for (const auto& terms : queries) {
            SearchQuery query;
            query.terms = terms;
            std::optional<SearchRanker::ClipIDs> hits;
            if (auto found = store->fullTextMatches(terms, ClipLibrary::fullTextLimit)) {
                hits = std::move(*found);
            }
            const auto expected = SearchRanker::rank(library->headers(), query, hits, clock.now(), 500);
            const auto found = library->search(query);
            ASSERT_EQ(found.size(), expected.size()) << terms[0] << (columns ? " over the columns" : "");
            for (std::size_t i = 0; i < found.size(); ++i) {
                ASSERT_EQ(found[i].id, expected[i].id) << terms[0] << " at " << i;
            }
        }
    }
}

// Typing reuses what the previous keystroke kept; every step must still be the ranker's result
// over the whole list, whatever the query turns into while it grows, and after the list changes.
TEST_F(LibraryTest, TypedQueriesRankAsTheWholeListDoes) {
    constexpr std::string_view words[] = {"contract", "berlin", "Grüße", "report",  "my note", "timeout",
                                          "release",  "CONFIG", "über",  "a-b_c", "notes",   "x"};
    constexpr std::string_view kinds[] = {"text", "text", "link", "code", "text", "email"};
    const double now = clock.now().secondsSinceReferenceDate;
    constexpr int count = 40'000;
    writeLargeHistory(*side, count, [&](int i) {
        std::string text = std::string(words[i % 12]) + " " + std::string(words[(i / 12) % 12]) + " item " +
                           std::to_string(i % 389);
        if (i % 7 == 0) {
            text = std::string(200, 'q') + " " + text; // terms far into the key: no fuzzy step there
        }
        // Words only the full-text index holds, as recognised text would be; many equal times.
        return LargeHistoryRow{std::string(kinds[i % 6]), text, "\nscanned" + std::to_string(i % 50),
                               now - 600.0 * (i % 20'000)};
    });
    loaded();
    ASSERT_EQ(library->headers().size(), static_cast<std::size_t>(count));

    const auto expectSameAsWholeList = [&](const std::string& typed) {
        const SearchQuery query = QueryParser::parse(typed, clock.now(), Calendar::current());
        std::optional<SearchRanker::ClipIDs> hits;
        if (std::ranges::any_of(query.terms, [](const std::string& term) {
                return Text::characterCount(term) >= ClipLibrary::shortestFullTextTerm;
            })) {
            if (auto found = store->fullTextMatches(query.terms, ClipLibrary::fullTextLimit)) {
                hits = std::move(*found);
            }
        }
        // Without text (a filter alone) the library lists every match.
        const auto expected = SearchRanker::rank(library->headers(), query, hits, clock.now(),
                                                 query.hasText() ? 500 : library->headers().size());
        const auto found = library->search(query);
        ASSERT_EQ(found.size(), expected.size()) << typed;
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(found[i].id, expected[i].id) << typed << " at " << i;
        }
    };
    // Each is typed a character at a time (as UTF-8 prefixes), then the field is cleared.
    const std::vector<std::string> typedTexts = {
        "contract berlin",     // two terms, the second typed on
        "scanned12 con",       // a word only the index holds
        "grüße über",          // non-ASCII
        "kind:link rep",       // a term that turns into a kind filter
        "after:month timeout", // a date filter, then text
        "\"my note\" x",       // a phrase, then a one-letter term
        "abcdefghijklmnop",    // matches nothing; long enough to stop the reuse
        "item",                // matches everything
        "configurations",      // grows past the longest term that is reused
        "qqqqqqqqqqqq",
        "is:pinned con",       // filters a row of the scan's copy answers, and one it leaves to the header
        "is:locked report",
        "app:editor rep",
    };
    std::size_t steps = 0;
    for (const std::string& text : typedTexts) {
        // Each text begins over the scan's copy of the list; a change while typing leaves the
        // rest of the text to the headers.
        ASSERT_TRUE(QTest::qWaitFor([&] { return library->searchColumnsReady(); }, 10'000));
        for (std::size_t length = 1; length <= text.size(); ++length) {
            if (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
                continue; // inside a character
            }
            expectSameAsWholeList(text.substr(0, length));
            if (++steps % 9 == 0) {
                // The list changes between two keystrokes: a clip moves to the top.
                library->markUsed(library->headers()[library->headers().size() / 2].id);
            }
        }
    }
}

TEST(ClipLibraryMerge, CombinesSavedAndTypedQueries) {
    SearchQuery typed;
    typed.terms = {"typed"};
    typed.kinds = {ClipKind::text};
    typed.collectionNames = {"kept"};
    SearchQuery saved;
    saved.terms = {"saved"};
    saved.kinds = {ClipKind::link};
    saved.pinnedOnly = true;
    saved.collectionIDs = {7};

    struct Case {
        std::optional<DateInterval> typed, saved, merged;
    };
    const DateInterval january{Date{0}, Date{100}};
    const DateInterval lateJanuary{Date{50}, Date{150}};
    const DateInterval march{Date{500}, Date{600}};
    const Case cases[] = {
        {january, std::nullopt, january},
        {std::nullopt, march, march},
        {january, lateJanuary, DateInterval{Date{50}, Date{100}}}, // overlapping: narrowed
        {january, march, march},                                   // apart: replaced
    };
    for (const Case& c : cases) {
        typed.dateRange = c.typed;
        saved.dateRange = c.saved;
        const SearchQuery merged = ClipLibrary::merge(typed, saved);
        EXPECT_EQ(merged.dateRange, c.merged);
        EXPECT_THAT(merged.terms, ElementsAre("typed", "saved"));
        EXPECT_EQ(merged.kinds, (std::set{ClipKind::text, ClipKind::link}));
        EXPECT_TRUE(merged.pinnedOnly);
        EXPECT_THAT(merged.collectionNames, ElementsAre("kept"));
        EXPECT_EQ(merged.collectionIDs, std::set<std::int64_t>{7});
    }
}

// ---- Reads of locked clips ----

TEST_F(EditTest, LockedClipsGiveContentOnlyInsideTheWindow) {
    bool locked = false;
    library->lock({first}, [&](auto result) { locked = result.has_value(); });
    settle();
    ASSERT_TRUE(locked); // no window needed to seal
    ASSERT_TRUE(library->header(first)->isLocked);

    EXPECT_THAT(library->items(first), IsEmpty());
    EXPECT_FALSE(library->fullText(first));
    EXPECT_FALSE(library->previewText(first));
    EXPECT_FALSE(library->unlockedTitle(first));

    locker.windowOpen = true;
    EXPECT_EQ(library->fullText(first), "first clip");
    EXPECT_EQ(library->previewText(first), "first clip");
    EXPECT_EQ(library->unlockedTitle(first), "first clip");
}

// Mended: a locked clip that the list does not hold (here: trashed) is recognised by the
// store's flag, so its sealed bytes are never handed out as its content.
TEST_F(EditTest, ALockedClipOutsideTheListNeverGivesSealedBytes) {
    library->lock({second});
    settle();
    ASSERT_THAT(library->trash(std::vector{second}), ElementsAre(second));
    settle();
    ASSERT_FALSE(library->header(second));

    EXPECT_THAT(library->items(second), IsEmpty());
    EXPECT_FALSE(library->fullText(second));
    EXPECT_FALSE(library->previewText(second));
    locker.windowOpen = true;
    EXPECT_EQ(library->fullText(second), "second clip");
}

TEST_F(EditTest, UnlockingNeedsTheWindowAndLockingReportsTheKeyring) {
    library->lock({first});
    settle();
    std::optional<bool> unlocked;
    library->unlock({first}, [&](auto result) { unlocked = result.has_value(); });
    settle();
    EXPECT_EQ(unlocked, true); // closed window: nothing done, no error
    EXPECT_TRUE(library->header(first)->isLocked);

    locker.windowOpen = true;
    library->unlock({first});
    settle();
    EXPECT_FALSE(library->header(first)->isLocked);
    EXPECT_EQ(library->header(first)->title, "first clip");

    locker.keyMissing = true;
    std::string failure;
    library->lock({first}, [&](auto result) {
        if (!result) {
            failure = ClipLibrary::description(result.error()).toStdString();
        }
    });
    settle();
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(library->header(first)->isLocked);
}

// ---- Pin, protect, trash, restore ----

TEST_F(EditTest, PinningOrdersAfterPinnedClipsAndClearsTheExpiry) {
    ASSERT_TRUE(store->setExpiry(third, clock.now().addingSeconds(600)));
    loaded();
    library->togglePin(second);
    settle();
    EXPECT_EQ(library->header(second)->pinnedOrder, 1);
    library->togglePin(third);
    settle();
    EXPECT_THAT(titles(), ElementsAre("second clip", "third clip", "first clip"));
    EXPECT_EQ(library->header(third)->pinnedOrder, 2);
    EXPECT_FALSE(library->header(third)->expiresAt);
    EXPECT_FALSE(storedHeader(third)->expiresAt);

    library->togglePin(second);
    settle();
    EXPECT_THAT(titles(), ElementsAre("third clip", "first clip", "second clip"));
    EXPECT_FALSE(library->header(second)->pinnedOrder);
}

TEST_F(EditTest, TrashingSkipsProtectedClipsAndUndoRestoresTheLastBatch) {
    ASSERT_THAT(library->trash(std::vector{first, third}), ElementsAre(first, third));
    settle();
    EXPECT_THAT(titles(), ElementsAre("second clip"));

    library->toggleProtected(second);
    settle();
    ASSERT_TRUE(library->header(second)->isProtected);
    const auto revision = library->revision();
    EXPECT_THAT(library->trash(std::vector{second}), IsEmpty());
    settle();
    EXPECT_EQ(library->revision(), revision);
    EXPECT_THAT(library->lastTrashed(), ElementsAre(first, third));

    library->undoTrash();
    settle();
    EXPECT_THAT(titles(), ElementsAre("first clip", "second clip", "third clip"));
    EXPECT_THAT(library->lastTrashed(), IsEmpty());
}

TEST_F(EditTest, AnEditQueuedBehindATrashDoesNotBringTheClipBack) {
    ASSERT_THAT(library->trash(std::vector{second}), ElementsAre(second));
    library->togglePin(second); // still listed: the trash has not published yet
    library->toggleProtected(second);
    settle();
    EXPECT_FALSE(library->header(second));
    EXPECT_THAT(titles(), ElementsAre("first clip", "third clip"));
}

TEST_F(EditTest, RestoringAVanishedClipStillMovesTheRevision) {
    library->trash(std::vector{first});
    settle();
    sql("DELETE FROM clip WHERE id = " + std::to_string(first));
    const auto revision = library->revision();
    library->restore({first});
    settle();
    EXPECT_EQ(library->revision(), revision + 1);
    EXPECT_FALSE(library->header(first));
}

// Mended: a refused write is logged and the list is read again; it never shows the change.
TEST_F(EditTest, AFailedEditIsReportedAndTheListReloaded) {
    LogRecorder log;
    sql("CREATE TRIGGER refuse_pin BEFORE UPDATE OF pinned ON clip BEGIN SELECT RAISE(ABORT, 'no pins'); "
        "END");
    library->togglePin(third);
    settle();
    EXPECT_FALSE(library->header(third)->isPinned);
    EXPECT_THAT(titles(), ElementsAre("first clip", "second clip", "third clip"));
    EXPECT_TRUE(log.contains("error library: pinning a clip failed: "));
}

// Trash and restore answer once the store has written, with what it really moved or brought
// back, or with its error.
TEST_F(EditTest, TrashAndRestoreAnswerWithTheStoresOutcome) {
    using Answer = std::optional<StoreResult<std::vector<std::int64_t>>>;
    Answer trashed;
    Answer restored;
    const auto keep = [](Answer& answer) {
        return [&answer](StoreResult<std::vector<std::int64_t>> result) { answer = std::move(result); };
    };
    library->toggleProtected(second);
    settle();
    EXPECT_THAT(library->trash(std::vector{first, second}, keep(trashed)), ElementsAre(first));
    EXPECT_FALSE(trashed);
    settle();
    ASSERT_TRUE(trashed && *trashed);
    EXPECT_THAT(**trashed, ElementsAre(first));

    library->undoTrash(keep(restored));
    settle();
    ASSERT_TRUE(restored && *restored);
    EXPECT_THAT(**restored, ElementsAre(first));
    EXPECT_TRUE(library->header(first));

    bool answered = false;
    EXPECT_THAT(library->trash(std::vector{second}, [&](auto) { answered = true; }), IsEmpty());
    library->undoTrash([&](auto) { answered = true; }); // nothing to undo
    settle();
    EXPECT_FALSE(answered) << "nothing was written, so nothing answers";

    sql("CREATE TRIGGER refuse_trash BEFORE UPDATE OF deleted_at ON clip BEGIN SELECT RAISE(ABORT, 'no'); END");
    trashed.reset();
    library->trash(std::vector{third}, keep(trashed));
    settle();
    ASSERT_TRUE(trashed);
    EXPECT_FALSE(*trashed);
    EXPECT_TRUE(library->header(third));
    EXPECT_THAT(library->lastTrashed(), IsEmpty());

    restored.reset();
    library->restore({third}, keep(restored));
    settle();
    ASSERT_TRUE(restored);
    EXPECT_FALSE(*restored);
}

TEST_F(EditTest, ASearchPageCutsTheListAndCountsEveryMatch) {
    struct Case {
        std::vector<std::string> terms;
        std::set<ClipKind> kinds;
        std::size_t limit;
        std::size_t shown;
        std::size_t total;
    };
    const Case cases[] = {
        {{}, {}, 2, 2, 3},
        {{}, {}, 0, 0, 3},
        {{}, {ClipKind::text}, 1, 1, 3},
        {{}, {ClipKind::link}, 5, 0, 0},
        {{"clip"}, {}, 2, 2, 3},
        {{"third"}, {}, 10, 1, 1},
    };
    for (const Case& c : cases) {
        SearchQuery query;
        query.terms = c.terms;
        query.kinds = c.kinds;
        const ClipLibrary::SearchPage page = library->search(query, c.limit);
        EXPECT_EQ(page.totalMatches, c.total) << c.limit;
        ASSERT_EQ(page.headers.size(), c.shown) << c.limit;
        const std::vector<ClipHeader> all = library->search(query);
        EXPECT_TRUE(std::equal(page.headers.begin(), page.headers.end(), all.begin())) << c.limit;
    }
}

// ---- Collections ----

TEST_F(EditTest, CollectionMembershipAndDeletionReplaceHeaders) {
    auto work = store->createCollection("Work", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(work);
    library->reloadCollections();
    ASSERT_EQ(library->collections().size(), 1u);

    library->setMembership({first, third}, work->id, true);
    settle();
    EXPECT_THAT(library->header(first)->collectionIDs, ElementsAre(work->id));
    EXPECT_THAT(library->header(third)->collectionIDs, ElementsAre(work->id));

    library->deleteCollection(work->id);
    settle();
    EXPECT_THAT(library->header(first)->collectionIDs, IsEmpty());
    EXPECT_THAT(library->header(third)->collectionIDs, IsEmpty());
    EXPECT_THAT(library->collections(), IsEmpty());
}

TEST_F(EditTest, StorageStatsArriveOnTheMainThread) {
    std::optional<StorageStats> stats;
    bool arrived = false;
    library->storageStats([&](std::optional<StorageStats> report) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        stats = std::move(report);
        arrived = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived; }));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalClips, 3);
}

// ---- The main thread never waits for the writer ----

// Another thread holds the store's writer inside a write transaction, on a latch, as a long
// retention pass would; the write queue's jobs queue up behind it. Everything the main thread
// does meanwhile must return: reads run beside the writer, and writes only queue up. Had any
// call waited for the writer, only the watchdog's late release would have freed it.
TEST_F(EditTest, NothingOnTheMainThreadWaitsForTheWriter) {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::thread writer([&] {
        auto done = store->updateMetadata(first, [&](ClipMetadata&) {
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        EXPECT_TRUE(done);
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return held; }));
    }
    std::atomic<bool> watchdogReleased = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; })) {
            watchdogReleased = true;
            released = true;
            changed.notify_all();
        }
    });

    SearchQuery query;
    query.terms = {"clip"};
    EXPECT_EQ(library->search(query).size(), 3u);
    EXPECT_EQ(library->fullText(first), "first clip");
    EXPECT_EQ(library->previewText(second), "second clip");
    EXPECT_TRUE(library->header(third));
    library->markUsed(third);
    EXPECT_EQ(library->headers().front().id, third);
    EXPECT_THAT(library->trash(std::vector{second}), ElementsAre(second));
    library->togglePin(first);
    library->removeExpired();
    library->maintain(RetentionPolicy::defaultPolicy(), 30);
    library->clearHistory(false);
    ingestText("captured meanwhile");
    library->load();
    ClipLibrary::SourceHint elsewhere;
    elsewhere.textSHA256 = ClipLibrary::sha256Hex("elsewhere");
    elsewhere.copiedAt = clock.now();
    EXPECT_FALSE(library->receive(elsewhere));

    // Publishing goes on too.
    ClipHeader enriched = *library->header(first);
    enriched.title = "first clip, enriched";
    library->enricherDidUpdate(enriched);
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->header(first)->title == "first clip, enriched"; }));

    EXPECT_FALSE(watchdogReleased) << "a main-thread call waited for the writer";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    watchdog.join();
    writer.join();
    settle();
    EXPECT_THAT(titles(), ElementsAre("first clip", "captured meanwhile"));
}

} // namespace
} // namespace orvel
