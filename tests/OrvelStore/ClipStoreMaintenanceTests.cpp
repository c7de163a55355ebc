#include "MaintenanceFixture.h"
#include "StoreOpsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel {
namespace {

using test::ClipRow;
using test::MaintenanceFixture;
using test::StoreTest;
using Ids = std::vector<std::int64_t>;
using DueReason = ClipStore::DueReason;

constexpr Date now{800'000'000};
constexpr int historySize = 1'500;

// A second store beside the test's, filled the same way.
struct Twin {
    test::TempFolder folder;
    std::unique_ptr<ClipStore> store = ClipStore::open(folder.path()).value();
    std::unique_ptr<Database> db = test::openSide(folder / "orvel.sqlite");
};

class ClipStoreMaintenance : public StoreTest {
protected:
    std::int64_t clip(const ClipRow& row) { return test::insertClip(*db, row); }

    // Deletes the plan's clips from `from` on in batches of `size`; the ids deleted.
    Ids deleteInBatches(const ClipStore::MaintenancePlan& plan, std::size_t size, std::size_t from = 0,
                        std::size_t until = SIZE_MAX) {
        Ids deleted;
        until = std::min(until, plan.clips.size());
        for (std::size_t start = from; start < until; start += size) {
            const auto batch = std::span(plan.clips).subspan(start, std::min(size, until - start));
            auto done = store->deleteDue(plan, batch);
            EXPECT_TRUE(done) << done.error().description();
            if (done) {
                deleted.insert(deleted.end(), done->begin(), done->end());
            }
        }
        return deleted;
    }
};

// The plan holds the clips one job deleted, and deleting it in batches, with a crash (the store
// closed and opened again) anywhere between them and the next pass finishing the work, leaves
// the store as one job left it: rows, full-text index, items, memberships and asset files.
TEST_F(ClipStoreMaintenance, BatchesEndWhereOneJobEnds) {
    struct Case {
        const char* name;
        std::size_t batch;
        std::optional<std::size_t> crashAfter; // planned clips deleted before the crash
    };
    const Case cases[] = {
        {"no crash, small batches", 37, std::nullopt},
        {"no crash, one batch", 100'000, std::nullopt},
        {"crash midway", 50, 300},
        {"crash before the asset files", 500, SIZE_MAX},
    };
    const RetentionPolicy policy = MaintenanceFixture::policy(historySize);
    const Date trashedBefore = MaintenanceFixture::trashedBefore(now);

    Twin oneJob;
    MaintenanceFixture::fill(*oneJob.db, oneJob.store->assets(), historySize, now);
    const auto before = MaintenanceFixture::contents(*oneJob.db, oneJob.store->assets().root());
    MaintenanceFixture::maintainInOneStep(*oneJob.store, policy, now);
    const auto expected = MaintenanceFixture::contents(*oneJob.db, oneJob.store->assets().root());
    // The fixture gives every step something to delete, and keeps some files.
    ASSERT_GT(before.clips.size() - expected.clips.size(), before.clips.size() / 3);
    ASSERT_LT(expected.files.size(), before.files.size());
    ASSERT_FALSE(expected.files.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Twin batched;
        MaintenanceFixture::fill(*batched.db, batched.store->assets(), historySize, now);
        std::swap(store, batched.store);
        std::swap(db, batched.db);

        const auto plan = store->planMaintenance(policy, now, trashedBefore).value();
        EXPECT_EQ(plan.clips.size(), before.clips.size() - expected.clips.size());
        // Retention's clips come least recently used first, as applyRetention() returns them.
        Ids retained;
        for (const auto& due : plan.clips) {
            if (due.reason == DueReason::retention) {
                retained.push_back(due.id);
            }
        }
        ASSERT_FALSE(retained.empty());
        const bool everyReason = std::ranges::all_of(
            std::vector{DueReason::retention, DueReason::expiry, DueReason::oldTrash}, [&](DueReason reason) {
                return std::ranges::find(plan.clips, reason, &ClipStore::DueClip::reason) != plan.clips.end();
            });
        EXPECT_TRUE(everyReason);

        Ids deleted = deleteInBatches(plan, c.batch, 0, c.crashAfter.value_or(SIZE_MAX));
        bool deletedAny = !deleted.empty();
        if (c.crashAfter) {
            // Closed and opened again: the asset files of the deleted clips were never collected.
            store.reset();
            store = ClipStore::open(batched.folder.path()).value();
            const auto rest = store->planMaintenance(policy, now, trashedBefore).value();
            const Ids more = deleteInBatches(rest, c.batch);
            deletedAny = !more.empty();
            deleted.insert(deleted.end(), more.begin(), more.end());
        }
        if (deletedAny) {
            store->collectAssetsAfterDeletion();
        } else {
            store->collectOrphanedAssets();
        }
        std::ranges::sort(deleted);
        EXPECT_EQ(deleted.size(), before.clips.size() - expected.clips.size());
        EXPECT_EQ(MaintenanceFixture::contents(*db, store->assets().root()), expected);

        std::swap(store, batched.store);
        std::swap(db, batched.db);
    }
}

// A clip edited between the plan and its batch is judged by what it is now.
TEST_F(ClipStoreMaintenance, EditsMadeAfterThePlanWin) {
    struct Case {
        const char* name;
        ClipRow row;
        std::string edit; // SQL over the clip, "?" for its id
        bool deleted;
    };
    const double old = now.secondsSinceReferenceDate - 200 * MaintenanceFixture::day;
    const double due = now.secondsSinceReferenceDate - 1;
    const double oldTrash = now.secondsSinceReferenceDate - 40 * MaintenanceFixture::day;
    const Case cases[] = {
        {"too old, untouched", {.lastUsedAt = old}, "", true},
        {"too old, pinned since",
         {.lastUsedAt = old},
         "UPDATE clip SET pinned = 1, pinned_order = 1 WHERE id = ?",
         false},
        {"too old, protected since",
         {.lastUsedAt = old},
         "UPDATE clip SET protected = 1 WHERE id = ?",
         false},
        {"too old, used since",
         {.lastUsedAt = old},
         "UPDATE clip SET last_used_at = " + std::to_string(now.secondsSinceReferenceDate) + " WHERE id = ?",
         false},
        // One job would have deleted it before the trash: so does the batch.
        {"too old, trashed since",
         {.lastUsedAt = old},
         "UPDATE clip SET deleted_at = " + std::to_string(now.secondsSinceReferenceDate) + " WHERE id = ?",
         true},
        {"expired, untouched", {.lastUsedAt = due, .expiresAt = due}, "", true},
        {"expired, expiry cleared",
         {.lastUsedAt = due, .expiresAt = due},
         "UPDATE clip SET expires_at = NULL WHERE id = ?",
         false},
        {"expired, expiry moved later",
         {.lastUsedAt = due, .expiresAt = due},
         "UPDATE clip SET expires_at = " + std::to_string(now.secondsSinceReferenceDate + 60) +
             " WHERE id = ?",
         false},
        {"expired, pinned since",
         {.lastUsedAt = due, .expiresAt = due},
         "UPDATE clip SET pinned = 1 WHERE id = ?",
         false},
        {"old trash, untouched", {.lastUsedAt = due, .deletedAt = oldTrash}, "", true},
        {"old trash, restored",
         {.lastUsedAt = due, .deletedAt = oldTrash},
         "UPDATE clip SET deleted_at = NULL WHERE id = ?",
         false},
        // The trash period ends for protected clips too.
        {"old trash, protected since",
         {.lastUsedAt = due, .deletedAt = oldTrash},
         "UPDATE clip SET protected = 1 WHERE id = ?",
         true},
        {"already gone", {.lastUsedAt = old}, "DELETE FROM clip WHERE id = ?", false},
    };
    RetentionPolicy policy;
    policy.maxAgeDays = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM clip");
        exec("DELETE FROM clip_fts");
        ClipRow row = c.row;
        row.ftsBody = "body";
        const std::int64_t id = clip(row);
        const auto plan = store->planMaintenance(policy, now, MaintenanceFixture::trashedBefore(now)).value();
        ASSERT_EQ(plan.clips.size(), 1u);
        EXPECT_EQ(plan.clips.front().id, id);
        if (!c.edit.empty()) {
            std::string sql = c.edit;
            sql.replace(sql.find('?'), 1, std::to_string(id));
            exec(sql);
        }
        const Ids deleted = store->deleteDue(plan, plan.clips).value();
        EXPECT_EQ(deleted, c.deleted ? Ids{id} : Ids{});
        const bool gone = c.deleted || c.edit.starts_with("DELETE");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), gone ? 0 : 1);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts"), c.deleted ? 0 : 1);
    }
}

TEST_F(ClipStoreMaintenance, NothingDueMeansAnEmptyPlanAndNoWrite) {
    clip({.lastUsedAt = now.secondsSinceReferenceDate, .ftsBody = "fresh"});
    clip({.lastUsedAt = 0, .pinned = true, .pinnedOrder = 1});
    clip({.lastUsedAt = 0, .isProtected = true, .expiresAt = 1});
    // No limits at all: not even the candidates are read.
    test::StatementLog log;
    reopen();
    const auto plan =
        store->planMaintenance(RetentionPolicy{}, now, MaintenanceFixture::trashedBefore(now)).value();
    EXPECT_TRUE(plan.clips.empty());
    EXPECT_TRUE(log.startingWith("SELECT id, last_used_at, byte_size").empty());
    log.take();
    EXPECT_EQ(store->deleteDue(plan, plan.clips).value(), Ids{});
    EXPECT_TRUE(log.startingWith("BEGIN IMMEDIATE").empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 3);
}

} // namespace
} // namespace orvel
