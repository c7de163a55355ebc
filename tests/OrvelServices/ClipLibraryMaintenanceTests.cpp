/*
 * Checks two jobs of the clip library: joining a report about a copied text's source page to the
 * captured clip, and removing clips by retention, expiry, trash age or clearing. Tests of removal
 * mostly put rows straight into the store, call loaded() so that the library lists them, then make
 * a request and wait for it. The library answers later than the call, so settle() or a wait on a
 * callback has to come before the results are read. Results are then compared on both sides, the
 * library's list and the store's rows, since one could change without the other.
 */
#include "LibraryTestSupport.h"
#include "OrvelStore/MaintenanceFixture.h"

#include "OrvelCore/Base/Text.h"

#include <QTest>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace orvel {
namespace {

using test::LibraryTest;
using test::LogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using SourceHint = ClipLibrary::SourceHint;

SourceHint hintFor(std::string_view copiedText, Date copiedAt) {
    SourceHint hint;
    // The hash is taken over the trimmed text, so a report with spaces or line breaks around the
    // copied words still matches, while a doubled space between the words gives another hash.
    hint.textSHA256 = ClipLibrary::sha256Hex(Text::trimmed(copiedText));
    hint.copiedAt = copiedAt;
    hint.url = Url::parse("https://example.com/article");
    hint.title = "An article";
    hint.faviconURL = "https://example.com/favicon.ico";
    return hint;
}

// Both checks look at the listed header and at the stored one, so a pairing that reached just one
// of them fails the test. They expect the page that hintFor() puts into its reports.
class HintTest : public LibraryTest {
protected:
    void expectPaired(std::int64_t id) {
        const auto header = library->header(id);
        ASSERT_TRUE(header);
        ASSERT_TRUE(header->source.url);
        EXPECT_EQ(header->source.url->absoluteString(), "https://example.com/article");
        EXPECT_EQ(header->source.pageTitle, "An article");
        EXPECT_EQ(header->metadata.faviconURL, "https://example.com/favicon.ico");
        EXPECT_EQ(storedHeader(id)->source.pageTitle, "An article");
    }
    void expectUnpaired(std::int64_t id) {
        const auto header = library->header(id);
        ASSERT_TRUE(header);
        EXPECT_FALSE(header->source.url);
        EXPECT_FALSE(storedHeader(id)->source.pageTitle);
    }
};

// The clip comes first here, then a report whose copy time is shifted by reportedAfter seconds.
// The window reaches five seconds back and includes that edge: -5 pairs, -5.5 does not, and on the
// other side 2 pairs while 6 does not.
TEST_F(HintTest, AReportAfterTheCapturePairsAtOnceWithinTheWindow) {
    struct Case {
        std::string clipText;
        std::string reportedText;
        double reportedAfter;
        bool pairs;
    };
    const Case cases[] = {
        {"copied words", "copied words", 2, true},
        {"copied words", "copied words", -5, true}, // the window's edge counts
        {"copied words", "  copied words\n", 2, true},
        {"copied words", "copied  words", 2, false},
        {"copied words", "copied words", 6, false},
        {"copied words", "copied words", -5.5, false},
        // The whole text decides, not the shortened preview the row keeps.
        {std::string(5000, 'a') + "tail", std::string(5000, 'a') + "tail", 1, true},
        {std::string(5000, 'a') + "tail", std::string(5000, 'a') + "liat", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reportedText.substr(0, 20) + " after " + std::to_string(c.reportedAfter));
        // This empties the table behind the library's back, so loaded() has to follow, or the list
        // would still show the previous round's clip and the count of one below would fail.
        sql("DELETE FROM clip");
        loaded();
        const Date capturedAt = clock.now();
        ingestText(c.clipText);
        settle();
        ASSERT_EQ(library->headers().size(), 1u);
        const std::int64_t id = library->headers().front().id;

        // The return value tells whether a clip was found at once. A report that finds none is not
        // lost but held, which the count of pending hints checks after settling.
        EXPECT_EQ(library->receive(hintFor(c.reportedText, capturedAt.addingSeconds(c.reportedAfter))),
                  c.pairs);
        settle();
        if (c.pairs) {
            expectPaired(id);
            EXPECT_THAT(library->pendingHints(), IsEmpty());
        } else {
            expectUnpaired(id);
            EXPECT_EQ(library->pendingHints().size(), 1u);
        }
        clock.advance(60); // later reports drop this one
    }
}

// The reverse order: the report waits and the clip comes later. The same window applies, with 5
// seconds inside and 5.5 outside, and a clip dated 6 seconds before the report is refused too.
TEST_F(HintTest, AHeldReportPairsWhenItsClipArrivesWithinTheWindow) {
    struct Case {
        double captureAfter;
        bool pairs;
    };
    constexpr Case cases[] = {{1, true}, {5, true}, {5.5, false}, {-6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captureAfter);
        sql("DELETE FROM clip");
        // A round that does not pair leaves its hint held. A minute makes that hint too old to
        // keep, so the next report pushes it out and the count starts from one again.
        clock.advance(60);
        loaded();
        const Date reportedCopy = clock.now();
        // Drops the previous round's hint, then holds this one: no clip yet.
        EXPECT_FALSE(library->receive(hintFor("pasted later", reportedCopy)));
        ASSERT_EQ(library->pendingHints().size(), 1u);

        // The clock stands still here; the draft's own date sets the distance from the report. The
        // spaces around the text check that the capture is trimmed before it is compared with the
        // held hash.
        library->ingest(test::draftOf("  pasted later ", reportedCopy.addingSeconds(c.captureAfter)));
        settle();
        const std::int64_t id = library->headers().front().id;
        if (c.pairs) {
            expectPaired(id);
            EXPECT_THAT(library->pendingHints(), IsEmpty());
        } else {
            expectUnpaired(id);
            EXPECT_EQ(library->pendingHints().size(), 1u);
        }
    }
}

// With the first report at 0 seconds, the second comes at 10 and both are held; the third comes at
// 10.5, when the first is over the limit and goes. Old reports are dropped as a new one is
// received, so each step needs another receive() to show its effect.
TEST_F(HintTest, HeldReportsExpireAfterTenSeconds) {
    const Date first = clock.now();
    EXPECT_FALSE(library->receive(hintFor("never captured", first)));
    clock.advance(10);
    EXPECT_FALSE(library->receive(hintFor("second", clock.now())));
    EXPECT_EQ(library->pendingHints().size(), 2u); // exactly ten seconds old stays
    clock.advance(0.5);
    EXPECT_FALSE(library->receive(hintFor("third", clock.now())));
    ASSERT_EQ(library->pendingHints().size(), 2u);
    // The count is two before and after the third report, as one came and one went. Only the copy
    // time at the front shows that the oldest was the one to go.
    EXPECT_NE(library->pendingHints().front().copiedAt, first);
}

// Text and time match exactly, so the lock is the one thing that keeps this report from pairing.
// It is held like a report whose clip has not come yet.
TEST_F(HintTest, ALockedClipIsNoCandidate) {
    LockRule texts;
    texts.kind = ClipKind::text;
    // The rules are asked for through a callback, and it has to be in place before the capture for
    // the new clip to be locked by it.
    library->setLockRules([texts] { return std::vector<LockRule>(1, texts); });
    const Date capturedAt = clock.now();
    ingestText("locked words");
    settle();
    ASSERT_TRUE(library->headers().front().isLocked);
    EXPECT_FALSE(library->receive(hintFor("locked words", capturedAt)));
    EXPECT_EQ(library->pendingHints().size(), 1u);
}

// ---- Maintenance ----

TEST_F(LibraryTest, MaintenanceRunsRetentionThenExpiryThenOldTrash) {
    const double now = clock.now().secondsSinceReferenceDate;
    const std::int64_t oldest = stored("oldest", now - 300);
    const std::int64_t middle = stored("middle", now - 200);
    const std::int64_t expired = stored("expired", now - 100);
    ASSERT_TRUE(store->setExpiry(expired, clock.now().addingSeconds(-1)));
    const std::int64_t longTrashed = stored("trashed long ago", now - 400);
    const std::int64_t recentlyTrashed = stored("trashed lately", now - 400);
    // The trash dates lie on either side of the 30 days passed to maintain(): 31 days goes, 29
    // days stays.
    ASSERT_TRUE(store->trash(std::vector{longTrashed}, clock.now().addingSeconds(-31 * 86'400.0)));
    ASSERT_TRUE(store->trash(std::vector{recentlyTrashed}, clock.now().addingSeconds(-29 * 86'400.0)));
    loaded();
    // A clip past its expiry is still listed after loading. The test needs that, since the clip
    // must be there to take up a place when retention counts.
    ASSERT_THAT(titles(), ElementsAre("expired", "middle", "oldest"));

    // Retention runs first, so the expired clip still takes one of the two places: had expiry
    // run first, "oldest" would have kept its place.
    RetentionPolicy keepTwo;
    keepTwo.maxCount = 2;
    // Of expired, middle and oldest, retention keeps the two newest and removes oldest; expiry
    // then removes expired, which leaves middle. The clip trashed lately is older than all three
    // and yet survives, so trashed clips are outside the count.
    library->maintain(keepTwo, 30);
    settle();
    EXPECT_THAT(titles(), ElementsAre("middle"));
    EXPECT_FALSE(storedHeader(oldest));
    EXPECT_FALSE(storedHeader(expired));
    EXPECT_TRUE(storedHeader(middle));
    EXPECT_FALSE(storedHeader(longTrashed));
    EXPECT_TRUE(storedHeader(recentlyTrashed));

    // Nothing to remove: the list and its revision stay as they are.
    const auto revision = library->revision();
    library->maintain(keepTwo, 30);
    settle();
    EXPECT_EQ(library->revision(), revision);
    EXPECT_THAT(titles(), ElementsAre("middle"));
}

// Files a crash left behind (an insert's assets that never committed) go at the maintenance,
// the files of stored clips stay.
TEST_F(LibraryTest, MaintenanceCollectsFilesNoClipNames) {
    namespace fs = std::filesystem;
    loaded();
    const std::int64_t big = stored(std::string(100'000, 'b'), clock.now().secondsSinceReferenceDate);
    const auto bigItems = store->items(big).value();
    const AssetStore& assets = store->assets();
    const std::string orphan = assets.write(asBytes("left by a crash"), "bin").value();
    fs::last_write_time(assets.root() / orphan, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // The stored clip's files are made as old as the orphan. Age then cannot be what saves them:
    // the difference left between the files is that a clip names them.
    for (const auto& entry : fs::recursive_directory_iterator(assets.root())) {
        if (entry.is_regular_file()) {
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }

    library->maintain(RetentionPolicy::defaultPolicy(), 30);
    settle();
    EXPECT_FALSE(fs::exists(assets.root() / orphan));
    // Reading the items again and comparing them with the earlier copy shows that the big clip's
    // content is still whole, not merely that its row exists.
    EXPECT_EQ(store->items(big).value(), bigItems);
}

// The order of the calls decides the result. The pass sees a, b and c and keeps c, then d is added
// and nothing trims it. Had the pass run first, all four would remain; had it run last, only d
// would.
TEST_F(LibraryTest, MaintenanceRunsAfterTheIngestsBeforeIt) {
    loaded();
    for (const std::string_view text : {"a", "b", "c"}) {
        ingestText(text);
        // Each capture gets its own second, so that "newest" is well defined when retention keeps
        // one clip.
        clock.advance(1);
    }
    RetentionPolicy keepOne;
    keepOne.maxCount = 1;
    library->maintain(keepOne, 30);
    ingestText("d");
    settle();
    EXPECT_THAT(titles(), ElementsAre("d", "c"));
    EXPECT_EQ(rows(), 2);
}

// A pass over a large history runs as short jobs: a capture made while it deletes is stored and
// listed before the pass ends. The pass still ends where one job would have left the store, and
// the list then holds exactly the store's live clips.
TEST_F(LibraryTest, ACaptureDuringALargePassIsStoredBeforeItEnds) {
    using test::MaintenanceFixture;
    constexpr int size = 5'000;
    const Date now = clock.now();
    const RetentionPolicy policy = MaintenanceFixture::policy(size);
    // Two stores are filled alike. The twin gets its maintenance in one step and gives the
    // expected contents; the library works on the other in short jobs. Both fills and both passes
    // must use the same size, date and policy, or the comparison at the end means nothing.
    MaintenanceFixture::fill(*side, store->assets(), size, now);
    test::TempFolder twinFolder;
    auto twin = ClipStore::open(twinFolder.path()).value();
    auto twinSide = test::openSide(twinFolder / "orvel.sqlite");
    MaintenanceFixture::fill(*twinSide, twin->assets(), size, now);
    MaintenanceFixture::maintainInOneStep(*twin, policy, now);
    auto expected = MaintenanceFixture::contents(*twinSide, twin->assets().root());
    loaded();
    const std::size_t listedBefore = library->headers().size();

    const std::string captured = "captured meanwhile";
    std::optional<bool> passRanWhenListed;
    std::size_t listedWithCapture = 0;
    QObject::connect(library.get(), &ClipLibrary::headersChanged, [&] {
        const auto& headers = library->headers();
        // Only the first time the capture shows up in the list counts. Without the check for an
        // empty optional, a later signal would overwrite the values, perhaps after the pass had
        // ended.
        if (!passRanWhenListed && std::ranges::find(headers, captured, &ClipHeader::title) != headers.end()) {
            passRanWhenListed = library->isMaintaining();
            listedWithCapture = headers.size();
        }
    });
    bool done = false;
    library->maintain(policy, MaintenanceFixture::trashDays, [&] { done = true; });
    // The library counts as maintaining as soon as maintain() returns, before the event loop has
    // run, so the capture below is surely made during the pass.
    EXPECT_TRUE(library->isMaintaining());
    library->ingest(test::draftOf(captured, now.addingSeconds(1)));
    // The jobs need a running event loop, which this wait provides; the done callback ends it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    EXPECT_FALSE(library->isMaintaining());

    ASSERT_TRUE(passRanWhenListed);
    EXPECT_TRUE(*passRanWhenListed);
    EXPECT_GT(listedWithCapture, library->headers().size()) << "deletions went on after the capture";
    // More than 2,000 listed clips must be gone, even with the capture added. This guards the test
    // itself: a pass with little to delete would prove nothing about captures made in between.
    ASSERT_LT(library->headers().size() + 2'000, listedBefore);

    // The store as one job left its twin, plus the capture.
    const auto header = std::ranges::find(library->headers(), captured, &ClipHeader::title);
    ASSERT_NE(header, library->headers().end());
    const std::int64_t captureID = header->id;
    auto contents = MaintenanceFixture::contents(*side, store->assets().root());
    // The twin never got the capture, so its id is taken out before comparing. It must be found
    // exactly once among the clips, the full-text rows and the items, which also shows that the
    // capture was stored completely.
    for (auto* ids : {&contents.clips, &contents.fullText, &contents.items}) {
        EXPECT_EQ(std::erase(*ids, captureID), 1u);
    }
    EXPECT_EQ(contents, expected);

    std::vector<std::int64_t> listed;
    for (const ClipHeader& listedHeader : library->headers()) {
        listed.push_back(listedHeader.id);
    }
    const std::vector<ClipHeader> liveHeaders = store->allHeaders().value();
    std::vector<std::int64_t> live;
    for (const ClipHeader& liveHeader : liveHeaders) {
        live.push_back(liveHeader.id);
    }
    // Comparing the ids as sequences checks the order of the list as well as its members.
    EXPECT_EQ(listed, live);
}

// A pass asked for while one runs follows it with the latest settings; everyone who asked
// hears of the end.
TEST_F(LibraryTest, APassAskedForMeanwhileFollowsWithTheLatestSettings) {
    const double now = clock.now().secondsSinceReferenceDate;
    for (int i = 0; i < 6; ++i) {
        // A higher number is a newer clip: "clip 0" is 60 seconds old and "clip 5" is 10.
        stored("clip " + std::to_string(i), now - 10 * (6 - i));
    }
    loaded();
    RetentionPolicy keep[3];
    keep[0].maxCount = 5;
    keep[1].maxCount = 4;
    keep[2].maxCount = 2;
    int ended = 0;
    for (const RetentionPolicy& policy : keep) {
        // All three requests are made before the event loop runs again. The last limit, 2, decides
        // what remains, yet each callback has to run once, also that of a request whose settings
        // were replaced.
        library->maintain(policy, 30, [&] { ++ended; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 3; }));
    EXPECT_FALSE(library->isMaintaining());
    EXPECT_THAT(titles(), ElementsAre("clip 5", "clip 4"));
    EXPECT_EQ(rows(), 2);
}

// Mended: the sweep asks the store's expiry index, so due clips that the list does not show
// (trashed, or stored after the load) go too.
TEST_F(LibraryTest, ExpirySweepFindsDueClipsTheListDoesNotShow) {
    const double now = clock.now().secondsSinceReferenceDate;
    const std::int64_t trashed = stored("trashed secret", now - 50);
    ASSERT_TRUE(store->trash(std::vector{trashed}, clock.now()));
    // The expiry equals the current time, so this also checks the edge: a clip is due at its very
    // second, not just after it.
    ASSERT_TRUE(store->setExpiry(trashed, clock.now()));
    const std::int64_t kept = stored("kept", now - 40);
    loaded();
    ASSERT_THAT(titles(), ElementsAre("kept"));
    // The one listed clip has no expiry, so a sweep that looked through the list alone would find
    // nothing to do.
    ASSERT_FALSE(library->headers().front().expiresAt);
    const std::int64_t unloaded = stored("stored after the load", now - 30);
    ASSERT_TRUE(store->setExpiry(unloaded, clock.now().addingSeconds(-5)));
    const std::int64_t future = stored("due later", now - 20);
    ASSERT_TRUE(store->setExpiry(future, clock.now().addingSeconds(60)));

    library->removeExpired();
    settle();
    EXPECT_FALSE(storedHeader(trashed));
    EXPECT_FALSE(storedHeader(unloaded));
    EXPECT_TRUE(storedHeader(kept));
    EXPECT_TRUE(storedHeader(future));
}

TEST_F(LibraryTest, ExpirySweepDropsDueHeaders) {
    library->setSensitiveClassifier([](std::string_view text) -> std::optional<std::string> {
        return text.starts_with("secret") ? std::optional<std::string>("password") : std::nullopt;
    });
    // The classifier marks texts that begin with "secret", and this policy makes such clips
    // expire. Both must be set before the capture. The first sweep finds nothing due; a minute
    // later the marked clip goes.
    library->setSensitivePolicy([] { return ClipLibrary::SensitivePolicy{SensitiveHandling::expire, 1}; });
    ingestText("secret one");
    ingestText("ordinary");
    settle();
    ASSERT_EQ(library->headers().size(), 2u);
    library->removeExpired();
    settle();
    EXPECT_EQ(library->headers().size(), 2u);
    clock.advance(60);
    const auto revision = library->revision();
    library->removeExpired();
    settle();
    EXPECT_THAT(titles(), ElementsAre("ordinary"));
    // One sweep that removes something raises the revision once.
    EXPECT_EQ(library->revision(), revision + 1);
}

// ---- Clearing ----

class ClearTest : public LibraryTest {
protected:
    // Leaves two listed clips, pinned and protected, and two in the trash. The clip plain is
    // trashed, brought back and trashed again, so it is the one that an undo would restore, while
    // trashed went in through the store before loading.
    void SetUp() override {
        LibraryTest::SetUp();
        const double now = clock.now().secondsSinceReferenceDate;
        pinned = stored("pinned", now - 1);
        protectedClip = stored("protected", now - 2);
        plain = stored("plain", now - 3);
        trashed = stored("trashed", now - 4);
        ASSERT_TRUE(store->setPinned(pinned, true));
        ASSERT_TRUE(store->setProtected(protectedClip, true));
        ASSERT_TRUE(store->trash(std::vector{trashed}, clock.now()));
        loaded();
        ASSERT_THAT(titles(), ElementsAre("pinned", "protected", "plain"));
        ASSERT_THAT(library->trash(std::vector{plain}), ElementsAre(plain));
        settle();
        library->undoTrash();
        settle();
        ASSERT_THAT(library->trash(std::vector{plain}), ElementsAre(plain));
        settle();
        ASSERT_THAT(library->lastTrashed(), ElementsAre(plain));
    }
    std::int64_t pinned = 0, protectedClip = 0, plain = 0, trashed = 0;
};

TEST_F(ClearTest, ClearingKeepsProtectedAndPinnedWhenAsked) {
    // The flag says whether pinned clips go too; protected ones stay either way. Both calls also
    // empty the trash, as the row counts show: four rows become two, then one. With plain gone for
    // good, nothing is left to undo.
    library->clearHistory(false);
    settle();
    EXPECT_THAT(titles(), ElementsAre("pinned", "protected"));
    EXPECT_THAT(library->lastTrashed(), IsEmpty());
    EXPECT_EQ(rows(), 2);

    library->clearHistory(true);
    settle();
    EXPECT_THAT(titles(), ElementsAre("protected"));
    EXPECT_EQ(rows(), 1);
}

// Mended: a failed clear is logged and the list shows what the store still holds.
TEST_F(ClearTest, AFailedClearIsReportedNotShownAsDone) {
    LogRecorder log;
    // The trigger makes the database itself refuse each delete, so the failure comes from inside
    // the store. All four rows must survive, and the trigger's own text must reach the log.
    sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON clip BEGIN SELECT RAISE(ABORT, 'locked file'); END");
    library->clearHistory(true);
    settle();
    EXPECT_THAT(titles(), ElementsAre("pinned", "protected"));
    EXPECT_TRUE(log.contains("error library: clearing the history failed: "));
    EXPECT_TRUE(log.contains("locked file"));
    EXPECT_EQ(rows(), 4);
}

TEST_F(ClearTest, EmptyingTheTrashLeavesTheList) {
    const auto revision = library->revision();
    library->emptyTrash();
    settle();
    // The revision goes up although the listed titles stay the same, so a new revision does not
    // mean that the list has other clips.
    EXPECT_EQ(library->revision(), revision + 1);
    EXPECT_THAT(titles(), ElementsAre("pinned", "protected"));
    EXPECT_EQ(rows("deleted_at IS NOT NULL"), 0);
}

TEST_F(LibraryTest, RemovingOldClipsOfAKindReloadsTheList) {
    const double now = clock.now().secondsSinceReferenceDate;
    stored("recent words", now - 86'400);
    // The limit below is 30 days: one day old stays, 40 days old goes.
    stored("old words", now - 40 * 86'400.0);
    loaded();
    library->removeClips(ClipKind::text, 30);
    settle();
    EXPECT_THAT(titles(), ElementsAre("recent words"));
}

} // namespace
} // namespace orvel
