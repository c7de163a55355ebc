/*
 * Checks that the pool copies its write-ahead log back into the database file: soon after the
 * writer rests, when the pool closes, under writes without a pause, and once a long read has
 * ended. The limits are set very low, so a few hundred small commits pass them. The tests judge by
 * the sizes of the database file and its "-wal" file, then close the pool and open it again to see
 * that no row was lost.
 */
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreError.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Both limits are in pages. One insertRow adds a page or two to the log, so some twenty commits
// pass the first limit and about two hundred the second.
constexpr int checkpointPages = 20;
constexpr int catchUpPages = 200;
constexpr int rowBytes = 3000; // about a page of the log per commit

DatabasePool::Options smallLog() {
    DatabasePool::Options options;
    options.checkpoints = {checkpointPages, catchUpPages};
    return options;
}

// A missing file counts as empty, which is how the log looks after a clean close.
std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code missing;
    const auto size = fs::file_size(file, missing);
    return missing ? 0 : size;
}

// Each call is a write of its own and so a commit of its own; the log grows with the number of
// calls.
StoreResult<void> run(DatabasePool& pool, const std::string& sql) {
    return pool.write([&](Database& db) -> StoreResult<void> {
        if (auto done = db.execute(sql); !done) {
            return std::unexpected(done.error());
        }
        return {};
    });
}

StoreResult<std::int64_t> rows(DatabasePool& pool) {
    return pool.read([](Database& db) -> StoreResult<std::int64_t> {
        auto count = db.prepare("SELECT count(*) FROM t");
        if (!count) {
            return std::unexpected(count.error());
        }
        if (auto row = count->step(); !row) {
            return std::unexpected(row.error());
        }
        return count->int64(0);
    });
}

// Two bodies of 3000 bytes don't fit on one page of 4096, so each row needs about one new page.
std::string insertRow(int n) {
    return "INSERT INTO t (n, body) VALUES (" + std::to_string(n) + ", randomblob(" + std::to_string(rowBytes) + "))";
}

// Polls, because the copying happens on another thread. The condition is tested before the
// deadline, so it gets at least one try, and the steady clock keeps the limit independent of
// changes to the system time.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SQLitePoolCheckpoints, TheLogIsCopiedBackOnceItPassesItsThresholdWhileTheWriterRestsAndAtClose) {
    TempFolder folder;
    const fs::path file = folder / "db.sqlite";
    auto opened = DatabasePool::open(file, smallLog());
    ASSERT_TRUE(opened);
    DatabasePool& pool = **opened;
    ASSERT_TRUE(run(pool, "CREATE TABLE t (n INTEGER, body BLOB)"));
    const auto emptySize = sizeOf(file);

    // Fewer pages than the writer would copy by itself: only the checkpoint thread moves them.
    constexpr int written = catchUpPages / 4;
    // 200 / 4 makes 50 rows: past the 20 pages that start a copy, well below the 200 at which the
    // writer would step in.
    for (int n = 0; n < written; ++n) {
        ASSERT_TRUE(run(pool, insertRow(n)));
    }
    // The file has to grow by at least 50 * 3000 = 150,000 bytes. That is the row bodies alone,
    // without page overhead, so it is a lower bound.
    EXPECT_TRUE(waitFor([&] { return sizeOf(file) >= emptySize + written * std::uintmax_t{rowBytes}; }))
        << "the database file stayed at " << sizeOf(file) << " bytes";

    // Destroys the pool, so the reference `pool` must not be used from here on.
    opened->reset();
    EXPECT_EQ(sizeOf(fs::path(file.string() + "-wal")), 0u) << "closing copies the rest and removes the log";
    auto reopened = DatabasePool::open(file, smallLog());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(rows(**reopened).value(), written);
}

TEST(SQLitePoolCheckpoints, TheLogStaysInBoundsUnderWritesThatNeverPauseAndAfterALongReadEnds) {
    TempFolder folder;
    const fs::path file = folder / "db.sqlite";
    const fs::path log = file.string() + "-wal";
    auto opened = DatabasePool::open(file, smallLog());
    ASSERT_TRUE(opened);
    DatabasePool& pool = **opened;
    ASSERT_TRUE(run(pool, "CREATE TABLE t (n INTEGER, body BLOB)"));
    // A log of more pages than this was not copied back: each commit adds a page or two, and
    // the writer copies the rest at the latest once the log is twice the catch-up size.
    constexpr std::uintmax_t bound = (2 * catchUpPages + 8) * std::uintmax_t{4096 + 24};

    // The bound is 408 frames of 4120 bytes, a page and its 24-byte frame header each: 1,680,960
    // bytes. 3000 commits of one page or more would take over 12 million if the log never started
    // over.
    int n = 0;
    std::uintmax_t largest = 0;
    for (; n < 3000; ++n) {
        ASSERT_TRUE(run(pool, insertRow(n)));
        largest = std::max(largest, sizeOf(log));
    }
    EXPECT_LE(largest, bound);

    {
        // A read that stays open keeps the pages it may read in the log; it must not stop writes.
        auto session = pool.readSession();
        ASSERT_TRUE(session);
        for (int more = 0; more < 1000; ++more, ++n) {
            ASSERT_TRUE(run(pool, insertRow(n)));
        }
        const auto seen = (*session)->read([](Database& db) -> StoreResult<std::int64_t> {
            auto count = db.prepare("SELECT count(*) FROM t");
            if (!count) {
                return std::unexpected(count.error());
            }
            (void)count->step();
            return count->int64(0);
        });
        // The session keeps the state from before the 1000 further inserts, so it counts 3000 rows
        // while the table holds 4000.
        EXPECT_EQ(seen.value(), 3000);
    }
    // Measured afresh, since the log may outgrow the bound while the read holds its pages. The
    // first 1000 commits after the read are left out to give the pool time to copy back and start
    // over.
    largest = 0;
    for (int more = 0; more < 3000; ++more, ++n) {
        ASSERT_TRUE(run(pool, insertRow(n)));
        if (more >= 1000) {
            largest = std::max(largest, sizeOf(log));
        }
    }
    EXPECT_LE(largest, bound) << "the log started over after the read";
    // 3000, 1000 and 3000 inserts, so 7000 rows, and the same again after reopening.
    EXPECT_EQ(rows(pool).value(), n);

    opened->reset();
    auto reopened = DatabasePool::open(file, smallLog());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(rows(**reopened).value(), n);
    const auto intact = (*reopened)->read([](Database& db) -> StoreResult<std::string> {
        auto check = db.prepare("PRAGMA integrity_check");
        if (!check) {
            return std::unexpected(check.error());
        }
        (void)check->step();
        return std::string(check->text(0));
    });
    // integrity_check returns the single row "ok" when it finds nothing wrong.
    EXPECT_EQ(intact.value(), "ok");
}

} // namespace
} // namespace orvel
