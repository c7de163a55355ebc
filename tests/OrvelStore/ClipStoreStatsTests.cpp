/*
 * Checks the storage figures a store reports and two bulk removals: by kind and last use, and by
 * content hash together with source bundle. Rows are written straight to the database, past the
 * store's insert, so that sizes, hashes and bundle ids have exactly the values a test needs. The
 * store then counts or deletes them, and the results are compared with totals worked out by hand,
 * the ids left over and the files on disk.
 */
#include "StoreOpsSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvel {
namespace {

using test::ClipRow;
using test::StoreTest;
using Ids = std::vector<std::int64_t>;
using Usage = StorageStats::KindUsage;

class ClipStoreStats : public StoreTest {
protected:
    // Inserts the row first, because the update needs its id. The hash is a single byte made from
    // the id's last digit: id 12 gets x'02', so ids ten apart share a hash.
    std::int64_t clip(const ClipRow& row, std::int64_t bytes, std::string_view bundleID = "com.example.app") {
        const auto id = test::insertClip(*db, row);
        exec("UPDATE clip SET byte_size = " + std::to_string(bytes) + ", source_bundle_id = '" +
             std::string(bundleID) + "', content_hash = x'0" + std::to_string(id % 10) +
             "' WHERE id = " + std::to_string(id));
        return id;
    }

    // Adds up the space files take on disk, not their length. st_blocks counts units of 512 bytes
    // whatever the file system's own block size, so a file of 10,000 bytes in blocks of 4,096
    // counts as 12,288. lstat measures a symbolic link itself, not its target.
    static std::int64_t allocated(const std::filesystem::path& folder) {
        std::int64_t total = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
                total += info.st_blocks * 512;
            }
        }
        return total;
    }
};

TEST_F(ClipStoreStats, EmptyStore) {
    const auto stats = store->storageStats(20).value();
    EXPECT_EQ(stats.totalClips, 0);
    EXPECT_EQ(stats.totalBytes, 0);
    EXPECT_TRUE(stats.byKind.empty());
    EXPECT_TRUE(stats.largest.empty());
    EXPECT_EQ(stats.trashedClips, 0);
    EXPECT_EQ(stats.trashedBytes, 0);
    EXPECT_GT(stats.diskBytes, 0); // the database file itself
}

TEST_F(ClipStoreStats, KnownFixture) {
    const auto t1 = clip({}, 10);
    const auto t2 = clip({}, 10);
    const auto t3 = clip({}, 10);
    const auto image = clip({.kind = "image"}, 500);
    const auto odd = clip({.kind = "hologram"}, 7);
    clip({.kind = "image", .deletedAt = 1}, 4000);
    clip({.deletedAt = 1}, 30);
    ASSERT_TRUE(store->assets().write(asBytes(std::string(10'000, 'a')), "bin"));

    const auto stats = store->storageStats(3).value();
    // The unknown kind is its own entry of kind text, and equal totals keep the rows' order.
    EXPECT_EQ(stats.byKind, (std::vector<Usage>{
                                {ClipKind::image, 1, 500}, {ClipKind::text, 3, 30}, {ClipKind::text, 1, 7}}));
    // Live clips alone make up these totals: 500 + 3 × 10 + 7 = 537. The trashed ones, 4000 + 30,
    // are counted apart and do not appear in byKind either.
    EXPECT_EQ(stats.totalClips, 5);
    EXPECT_EQ(stats.totalBytes, 537);
    EXPECT_EQ(stats.trashedClips, 2);
    EXPECT_EQ(stats.trashedBytes, 4030);
    ASSERT_EQ(stats.largest.size(), 3u);
    EXPECT_EQ(stats.largest[0].id, image);
    EXPECT_EQ(stats.largest[0].byteSize, 500);
    // Three text clips tie at 10 bytes behind the image, so any of them may come second.
    EXPECT_TRUE(std::ranges::count(Ids{t1, t2, t3}, stats.largest[1].id));
    // Both figures must describe the same files, so nothing may write to the folder between the
    // call and this walk.
    EXPECT_EQ(stats.diskBytes, allocated(folder.path()));
    EXPECT_GE(stats.diskBytes, 10'000);
    // The argument is an upper limit: five live clips give five entries, though 20 were asked for.
    EXPECT_EQ(store->storageStats(20).value().largest.size(), 5u);
    (void)odd;

    EXPECT_EQ(std::hash<Usage>{}({ClipKind::text, 3, 30}), std::hash<Usage>{}({ClipKind::text, 3, 30}));
    EXPECT_NE((Usage{ClipKind::text, 3, 30}), (Usage{ClipKind::text, 3, 31}));
}

TEST_F(ClipStoreStats, RemoveClipsOfAKindUsedBefore) {
    const auto old = clip({.lastUsedAt = 5}, 1);
    const auto oldTrashed = clip({.lastUsedAt = 5, .deletedAt = 6}, 1);
    const auto oldLocked = clip({.lastUsedAt = 5, .locked = true}, 1);
    const auto atDate = clip({.lastUsedAt = 10}, 1);
    const auto pinned = clip({.lastUsedAt = 5, .pinned = true, .pinnedOrder = 1}, 1);
    const auto guarded = clip({.lastUsedAt = 5, .isProtected = true}, 1);
    const auto link = clip({.kind = "link", .lastUsedAt = 5}, 1);
    const auto orphan = store->assets().write(asBytes(std::string("orphan")), "bin").value();

    // The date is exclusive: clips last used at 5 go, the one used at exactly 10 stays. Trashed
    // and locked clips count as well, which makes three, while pinned, protected and other kinds
    // are kept.
    EXPECT_EQ(store->removeClips(ClipKind::text, Date{10}).value(), 3);
    EXPECT_EQ(allIds(), (Ids{atDate, pinned, guarded, link}));
    (void)old, (void)oldTrashed, (void)oldLocked;

    // Nothing matches: 0, and the asset collection still runs.
    EXPECT_EQ(store->removeClips(ClipKind::color, Date{10}).value(), 0);
    EXPECT_FALSE(std::filesystem::exists(store->assets().root() / orphan));
}

TEST_F(ClipStoreStats, RemoveClipsByHashAndBundle) {
    const auto match = clip({}, 1, "com.seed");
    const auto otherBundle = clip({}, 1, "com.other");
    const auto pinnedTrashed = clip({.pinned = true, .pinnedOrder = 1, .deletedAt = 1}, 1, "com.seed");
    const auto noBundle = clip({}, 1);
    exec("UPDATE clip SET source_bundle_id = NULL WHERE id = " + std::to_string(noBundle));
    const auto digest = Sha256::digest(asBytes(std::string_view("seeded content")));
    // All four clips now share one hash, so the bundle id alone decides between them.
    exec("UPDATE clip SET content_hash = x'" + Sha256::hex(digest) + "' WHERE id IN (" +
         std::to_string(match) + "," + std::to_string(otherBundle) + "," + std::to_string(pinnedTrashed) +
         "," + std::to_string(noBundle) + ")");

    const std::set<Sha256::Digest> hashes{digest};
    // A clip must match both sets. An empty set matches nothing; it does not mean that any value
    // will do.
    EXPECT_EQ(store->removeClips(hashes, {}).value(), 0);
    EXPECT_EQ(store->removeClips({}, {"com.seed"}).value(), 0);
    // Two go: the plain match and the pinned, trashed one, as neither flag protects here. Bundle
    // ids are compared by exact case, so COM.OTHER does not reach com.other, and a clip with no
    // bundle id matches none.
    EXPECT_EQ(store->removeClips(hashes, {"com.seed", "COM.OTHER"}).value(), 2);
    EXPECT_EQ(allIds(), (Ids{otherBundle, noBundle}));
}

} // namespace
} // namespace orvel
