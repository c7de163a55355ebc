/*
 * Checks the ways clips and their files leave a store: trashing and restoring, emptying the trash,
 * clearing the history, retention limits, and the collection of asset files that no row names.
 * Most rows are written straight to the database to fix their times and flags, while the tests of
 * running inserts go through the store, since there the order of file write and commit matters.
 * Two of them run a collector thread beside the inserts and compare the payloads after it has been
 * joined. Tests that inspect SQL create the statement log first and reopen the store after it.
 */
#include "StoreOpsSupport.h"

#include "OrvelCore/Search/RetentionPolicy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orvel {
namespace {

using test::ClipRow;
using test::StoreTest;
using Ids = std::vector<std::int64_t>;

class ClipStoreTrash : public StoreTest {
protected:
    std::int64_t clip(const ClipRow& row) { return test::insertClip(*db, row); }
};

TEST_F(ClipStoreTrash, TrashRestoreAndEmptyWithPinnedAndProtectedClips) {
    const auto plain = clip({.lastUsedAt = 1, .ftsBody = "plain"});
    const auto pinned = clip({.lastUsedAt = 2, .pinned = true, .pinnedOrder = 1, .ftsBody = "pinned"});
    const auto guarded = clip({.lastUsedAt = 3, .isProtected = true, .ftsBody = "guarded"});
    const auto earlier = clip({.lastUsedAt = 4, .deletedAt = 50, .ftsBody = "earlier"});

    // An empty list is a valid request that succeeds and reports no ids.
    EXPECT_EQ(store->trash({}, Date{10}).value(), Ids{});
    // Protected and already trashed clips are left out; the earlier trash time stays.
    EXPECT_EQ(store->trash(Ids{guarded, earlier, plain, pinned, 999}, Date{100}).value(),
              (Ids{plain, pinned}));
    EXPECT_EQ(scalar("SELECT deleted_at FROM clip WHERE id = " + std::to_string(earlier)), 50);
    // Trashing leaves the pin in place, so the restore below brings the clip back as a pinned one.
    EXPECT_EQ(scalar("SELECT pinned FROM clip WHERE id = " + std::to_string(pinned)), 1);
    // The plain and the pinned clip, plus the one trashed earlier at 50.
    EXPECT_EQ(store->trashedCount(), 3);
    EXPECT_EQ(liveIds(), Ids{guarded});
    EXPECT_EQ(store->trash(Ids{guarded}, Date{100}).value(), Ids{});

    // Restoring a live clip changes nothing.
    ASSERT_TRUE(store->restore(Ids{pinned, guarded}));
    EXPECT_EQ(liveIds(), (Ids{pinned, guarded}));
    EXPECT_EQ(store->trashedCount(), 2);

    // Emptying removes clips trashed strictly before the date, protected ones too.
    exec("UPDATE clip SET protected = 1 WHERE id = " + std::to_string(earlier));
    // The clip trashed at 50 goes, while plain, trashed at exactly 100, stays until the next call
    // with 100.5. The other two are live again or never left, so no date reaches them.
    ASSERT_TRUE(store->emptyTrash(Date{100}));
    EXPECT_EQ(allIds(), (Ids{plain, pinned, guarded}));
    ASSERT_TRUE(store->emptyTrash(Date{100.5}));
    EXPECT_EQ(allIds(), (Ids{pinned, guarded}));
    // Full-text rows must go with their clips: two clips are left, so two rows are.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts"), 2);
    EXPECT_EQ(store->trashedCount(), 0);
}

TEST_F(ClipStoreTrash, ClearHistoryKeepsProtectedAndOptionallyPinned) {
    const auto plain = clip({});
    const auto pinned = clip({.pinned = true, .pinnedOrder = 1});
    const auto guarded = clip({.isProtected = true});
    const auto trashed = clip({.deletedAt = 5});
    const auto trashedPinned = clip({.pinned = true, .pinnedOrder = 2, .deletedAt = 5});
    const auto collection = store->createCollection("c", {}, {}, {}).value();
    ASSERT_TRUE(store->setMembership(Ids{plain, pinned}, collection.id, true));
    (void)trashed;

    // The argument says whether pinned clips go too. With false, the plain clip and the trashed
    // one are deleted, but a pin holds even for a clip that lies in the trash.
    ASSERT_TRUE(store->clearHistory(false));
    EXPECT_EQ(allIds(), (Ids{pinned, guarded, trashedPinned}));
    // The membership of the plain clip went with it; the pinned clip's is the one left.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_collection"), 1);
    ASSERT_TRUE(store->clearHistory(true));
    EXPECT_EQ(allIds(), Ids{guarded});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_collection"), 0);
}

// Deleted words stay in the index's segments until merges reach them; once nothing is left to
// find, no segment is left either. A deletion that leaves clips keeps the index as it is.
TEST_F(ClipStoreTrash, DeletingEveryClipLeavesNoSegmentOfTheirText) {
    const std::int64_t kept = insertText("kept note", 10);
    const std::int64_t gone = insertText("secret passphrase", 20);
    const std::vector<std::string> secret{"passphrase"};
    ASSERT_TRUE(store->deleteClips(std::vector{gone}));
    EXPECT_TRUE(store->fullTextMatches(secret, 10).value().empty());
    // FTS5 keeps a row here for its segments' pages, so a count above 0 means segments remain
    // although the search above no longer finds the word.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM clip_fts_idx"), 0);

    ASSERT_TRUE(store->setPinned(kept, true));
    insertText("another secret passphrase", 30);
    ASSERT_TRUE(store->clearHistory(false));
    EXPECT_GT(scalar("SELECT COUNT(*) FROM clip_fts_idx"), 0) << "the pinned clip is still indexed";
    ASSERT_TRUE(store->clearHistory(true));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts_idx"), 0);
    // FTS5 answers this command with an error if the index does not hold together, which an index
    // emptied as a whole must still do.
    exec("INSERT INTO clip_fts(clip_fts) VALUES ('integrity-check')");

    // The emptied index must go on taking text: the new clip is found, and it alone, though
    // earlier clips held the same word.
    const std::int64_t later = insertText("a later passphrase", 40);
    EXPECT_EQ(store->fullTextMatches(secret, 10).value(), (std::unordered_set<std::int64_t>{later}));
}

// 1201 clips make two full chunks and a rest of 201, so both the repeated step and the shorter
// last one are run.
TEST_F(ClipStoreTrash, HardDeletionRunsInChunksOf500) {
    // One transaction around the inserts spares a commit for each of the 1201 rows.
    exec("BEGIN");
    for (int i = 0; i < 1201; ++i) {
        clip({.lastUsedAt = static_cast<double>(i), .ftsBody = "body"});
    }
    exec("COMMIT");
    // Gives each clip a representation, and the lines below a membership, so that the final counts
    // also show rows left behind in the dependent tables.
    exec("INSERT INTO clip_rep SELECT id, 0, 0, 'public.utf8-plain-text', x'00', NULL, 1 FROM clip");
    const auto collection = store->createCollection("c", {}, {}, {}).value();
    ASSERT_TRUE(store->setMembership(allIds(), collection.id, true));

    // The log has to exist before the store is reopened, so that it is in place when the new
    // connections are made.
    test::StatementLog log;
    reopen();
    ASSERT_TRUE(store->clearHistory(true));
    std::vector<std::size_t> chunks;
    for (const std::string& sql : log.startingWith("DELETE FROM clip WHERE id IN (")) {
        // Each placeholder in the statement stands for one id, so counting them gives the size of
        // the chunk.
        chunks.push_back(static_cast<std::size_t>(std::ranges::count(sql, '?')));
    }
    EXPECT_EQ(chunks, (std::vector<std::size_t>{500, 500, 201}));
    for (const char* table : {"clip", "clip_rep", "clip_fts", "clip_collection"}) {
        EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
}

struct RetentionCase {
    const char* name;
    RetentionPolicy policy;
    Ids expiredIndexes; // into the five clips below, oldest use first
};

TEST_F(ClipStoreTrash, RetentionByEachLimit) {
    // Five clips used on days 1..5 of 100 bytes each, plus a pinned and a protected old clip
    // and a trashed one that no limit touches.
    const double day = 86'400;
    // Worked through with now at day 5 plus a second. Age 2 puts the limit a second after day 3,
    // so days 1 to 3 go. Count 3 keeps the newest three. Bytes 250 keeps two clips, as a third
    // would make 300. With all three limits a clip goes if any one of them drops it: 150 bytes
    // leave room for the newest alone, so four go.
    const RetentionCase cases[] = {
        // Limits in the order: age in days, count, bytes.
        {"none", {{}, {}, {}}, {}},
        {"age", {2, {}, {}}, {0, 1, 2}},
        {"count", {{}, 3, {}}, {0, 1}},
        {"bytes", {{}, {}, 250}, {0, 1, 2}},
        {"all three", {4, 3, 150}, {0, 1, 2, 3}},
    };
    test::StatementLog log;
    reopen();
    for (const RetentionCase& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM clip");
        Ids ids;
        for (int i = 0; i < 5; ++i) {
            // Index i is used on day i + 1, so a lower index means an older clip and the expected
            // indexes can be read as ages.
            ids.push_back(clip({.lastUsedAt = (i + 1) * day}));
        }
        exec("UPDATE clip SET byte_size = 100");
        const auto pinned = clip({.lastUsedAt = 0, .pinned = true, .pinnedOrder = 1});
        const auto guarded = clip({.lastUsedAt = 0, .isProtected = true});
        const auto trashed = clip({.lastUsedAt = 0, .deletedAt = 1});

        // Drops the statements gathered while the rows were set up, so that the check at the end
        // of the loop concerns this case alone.
        log.take();
        // The extra second makes the clip of day 3 older than two days. Without it, its age would
        // be exactly the limit and the case would hang on how a tie is treated.
        const auto expired = store->applyRetention(c.policy, Date{5 * day + 1}).value();
        Ids expected;
        for (const auto index : c.expiredIndexes) {
            expected.push_back(ids[static_cast<std::size_t>(index)]);
        }
        EXPECT_EQ(expired, expected);
        for (const auto id : expected) {
            EXPECT_FALSE(store->header(id).value());
        }
        for (const auto id : {pinned, guarded, trashed}) {
            EXPECT_TRUE(store->header(id).value());
        }
        // Nothing selected: no write and no collection.
        if (expected.empty()) {
            EXPECT_TRUE(log.startingWith("BEGIN IMMEDIATE").empty());
        }
    }
}

// A file can be named in three places: a representation's row, the preview column and the
// metadata's JSON. The test puts a file in each, adds one that nothing names and one whose clip is
// deleted halfway, and compares what is left on disk.
TEST_F(ClipStoreTrash, CollectionKeepsEveryReferencedAsset) {
    const auto store_ = store->assets();
    const auto write = [&](std::string_view text, std::string_view extension) {
        return store_.write(asBytes(text), extension).value();
    };
    const auto rep = write("representation", "bin");
    const auto preview = write("preview", "png");
    const auto linkImage = write("link image", "jpg");
    const auto favicon = write("favicon", "png");
    const auto brokenMeta = write("named in metadata of another shape", "png");
    const auto orphan = write("orphan", "bin");
    const auto deletedOnly = write("only the deleted clip", "bin");

    const auto keeper =
        clip({.meta = R"({"linkImageAsset":")" + linkImage + R"(","faviconAsset":")" + favicon + R"("})"});
    // Valid JSON that is no metadata value still keeps the file it names.
    clip({.meta = R"({"linkImageAsset":")" + brokenMeta + R"(","wordCount":"many"})"});
    // Metadata that does not parse at all must not make the collection fail.
    clip({.meta = "not json"});
    // A clip in the trash can still be restored, so the file its representation names has to stay.
    const auto trashedKeeper = clip({.deletedAt = 1});
    exec("UPDATE clip SET preview_asset = '" + preview + "' WHERE id = " + std::to_string(keeper));
    exec("INSERT INTO clip_rep VALUES (" + std::to_string(trashedKeeper) + ", 0, 0, 'x', NULL, '" + rep +
         "', 1)");
    const auto gone = clip({.deletedAt = 1});
    exec("INSERT INTO clip_rep VALUES (" + std::to_string(gone) + ", 0, 0, 'x', NULL, '" + deletedOnly +
         "', 1)");

    ASSERT_TRUE(store->emptyTrash(Date{1})); // deletes nothing, collects all the same
    EXPECT_FALSE(std::filesystem::exists(store_.root() / orphan));
    EXPECT_TRUE(std::filesystem::exists(store_.root() / deletedOnly));
    // Moves the two trashed clips to either side of the date: 0 is before 1 and goes with its
    // file, 5 is after it and stays. Until here both stood at exactly 1, which the exclusive date
    // left alone.
    exec("UPDATE clip SET deleted_at = 0 WHERE id = " + std::to_string(gone));
    exec("UPDATE clip SET deleted_at = 5 WHERE id = " + std::to_string(trashedKeeper));
    ASSERT_TRUE(store->emptyTrash(Date{1}));
    std::vector<std::string> kept{rep, preview, linkImage, favicon, brokenMeta};
    std::ranges::sort(kept);
    EXPECT_EQ(test::assetFiles(store_.root()), kept);
}

// Inserts write their large payloads before their transaction; a collection running beside
// them must never delete such a file before the row naming it has committed.
TEST_F(ClipStoreTrash, CollectionNeverDeletesAFileOfARunningInsert) {
    constexpr int clips = 120;
    std::atomic<bool> inserting = true;
    std::thread collector([&] {
        while (inserting) {
            // No clip is in the trash during this test, so each round deletes no row and serves to
            // run the collection.
            ASSERT_TRUE(store->emptyTrash(Date{1e9}));
        }
    });
    std::vector<ClipDraft> drafts;
    for (int i = 0; i < clips; ++i) {
        drafts.push_back(test::imageDraft("public.data", 70'000, static_cast<std::uint8_t>(i)));
        // The index goes into the first two bytes, high byte first, so no two payloads are equal.
        // For the 119th index that is 0 and 119. Equal contents could otherwise hide a lost file
        // behind another clip's copy.
        drafts.back().items[0].representations[0].data[0] = static_cast<std::uint8_t>(i >> 8);
        drafts.back().items[0].representations[0].data[1] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::int64_t> ids;
    for (const ClipDraft& draft : drafts) {
        ids.push_back(insert(draft).header.id);
    }
    // The flag must be cleared before the join, or the loop would never end. The comparison waits
    // until after it, so that a file deleted in the collector's last round is noticed too.
    inserting = false;
    collector.join();
    int missing = 0;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        // Comparing whole items takes in the payload bytes, so a clip whose header is intact but
        // whose content is not still counts as missing.
        if (store->items(ids[i]).value() != drafts[i].items) {
            ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

// A crash between an insert's file writes and its commit leaves files no clip names. The
// launch maintenance collects them, except young ones a writer beside it may still finish,
// and never a file of an insert running beside it.
TEST_F(ClipStoreTrash, OrphanedAssetsAreCollectedWhileARunningInsertsFilesSurvive) {
    namespace fs = std::filesystem;
    const AssetStore assets = store->assets();
    // Sets a file's modification time an hour back, which is how a test passes a fresh file off as
    // a leftover. Names are relative to the asset root.
    const auto age = [&](const std::string& name) {
        fs::last_write_time(assets.root() / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    const std::string oldOrphan = assets.write(asBytes("crash left this"), "bin").value();
    age(oldOrphan);
    const std::string oldTemporary = fs::path(oldOrphan).parent_path().string() + "/.tmp-left-behind";
    // The stream is a temporary and closes at the end of this statement, so the write is finished
    // before the next line sets the time. A later flush would make the file young again.
    std::ofstream(assets.root() / oldTemporary) << "half";
    age(oldTemporary);
    const std::string youngOrphan = assets.write(asBytes("still being finished"), "bin").value();
    const std::int64_t kept = insert(test::imageDraft("public.data", 70'000, 1)).header.id;
    const auto keptItems = store->items(kept).value();
    for (const auto& name : test::assetFiles(assets.root())) {
        if (name != oldOrphan && name != oldTemporary && name != youngOrphan) {
            age(name); // referenced files are kept whatever their age
        }
    }

    std::atomic<bool> inserting = true;
    std::thread collector([&] {
        while (inserting) {
            // A minimum age of zero takes away the protection that youth gives, so the files of a
            // running insert have to survive for another reason than their age.
            store->collectOrphanedAssets(std::chrono::seconds(0));
        }
    });
    constexpr int clips = 60;
    std::vector<ClipDraft> drafts;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < clips; ++i) {
        // Seeds run from 2 to 61 and the clip kept from before used 1, so the inserts here do not
        // repeat its seed.
        drafts.push_back(test::imageDraft("public.data", 70'000, static_cast<std::uint8_t>(i + 2)));
        ids.push_back(insert(drafts.back()).header.id);
    }
    inserting = false;
    collector.join();
    int missing = 0;
    for (int i = 0; i < clips; ++i) {
        missing += store->items(ids[static_cast<std::size_t>(i)]).value() == drafts[static_cast<std::size_t>(i)].items ? 0 : 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(store->items(kept).value(), keptItems);
    // The collector ran with no age limit: every orphan went, the young one too.
    EXPECT_FALSE(fs::exists(assets.root() / oldOrphan));
    EXPECT_FALSE(fs::exists(assets.root() / oldTemporary));
    EXPECT_FALSE(fs::exists(assets.root() / youngOrphan));
}

TEST_F(ClipStoreTrash, TheLaunchCollectionSparesYoungFiles) {
    namespace fs = std::filesystem;
    const AssetStore assets = store->assets();
    const std::string oldOrphan = assets.write(asBytes("crash left this"), "bin").value();
    // The two orphans lie one minute to either side of the age limit. That leaves room for the
    // time the test itself takes, which could push a file set exactly on the limit across it.
    fs::last_write_time(assets.root() / oldOrphan,
                        fs::file_time_type::clock::now() - ClipStore::orphanedAssetMinimumAge - std::chrono::minutes(1));
    const std::string youngOrphan = assets.write(asBytes("still being finished"), "bin").value();
    fs::last_write_time(assets.root() / youngOrphan,
                        fs::file_time_type::clock::now() - ClipStore::orphanedAssetMinimumAge + std::chrono::minutes(1));
    const std::int64_t kept = insert(test::imageDraft("public.data", 70'000, 1)).header.id;
    const auto keptItems = store->items(kept).value();

    // Called without an argument, unlike in the test above, so the store's own minimum age
    // decides. The kept clip's file is young as well, but it stays because a row names it.
    store->collectOrphanedAssets();
    EXPECT_FALSE(fs::exists(assets.root() / oldOrphan));
    EXPECT_TRUE(fs::exists(assets.root() / youngOrphan));
    EXPECT_EQ(store->items(kept).value(), keptItems);
}

} // namespace
} // namespace orvel
