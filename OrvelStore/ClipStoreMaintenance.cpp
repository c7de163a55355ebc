/*
 * Removes clips that are due, in two steps. planMaintenance() only reads, and lists each due clip
 * once with its reason: retention first, then expiry, then old trash. deleteDue() takes that plan
 * with a batch of its clips, tests each one again in a write transaction and deletes those still
 * due. The plan carries its own time limits, so both steps measure against the same moments.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Search/RetentionPolicy.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreSQL.h"
#include "OrvelStore/Try.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orvel {

StoreResult<ClipStore::MaintenancePlan> ClipStore::planMaintenance(const RetentionPolicy& policy, Date now,
                                                                   Date trashedBefore) const {
    return db_->read([&](Database& db) -> StoreResult<MaintenancePlan> {
        MaintenancePlan plan{now, trashedBefore, {}};
        // The candidates in the order allHeaders() lists them (ties by id, as the clip_live
        // index holds them), so the walk keeps the same clips applyRetention() keeps.
        if (policy.maxAgeDays || policy.maxCount || policy.maxBytes) {
            // Pinned and protected clips are left out before the walk, so they neither expire nor
            // use up the limits.
            ORVEL_TRY_ASSIGN(
                auto candidates,
                db.cached("SELECT id, last_used_at, byte_size FROM clip WHERE deleted_at IS NULL "
                          "AND pinned = 0 AND protected = 0 ORDER BY last_used_at DESC, id"));
            RetentionPolicy::Walk walk(policy, now);
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, candidates->step());
                if (!more) {
                    break;
                }
                const Date lastUsedAt = candidates->date(1);
                if (walk.expires(lastUsedAt, candidates->int64(2))) {
                    plan.clips.push_back({candidates->int64(0), DueReason::retention, lastUsedAt});
                }
            }
            std::ranges::reverse(plan.clips); // least recently used first
        }
        std::unordered_set<std::int64_t> planned;
        planned.reserve(plan.clips.size());
        for (const DueClip& clip : plan.clips) {
            planned.insert(clip.id);
        }
        const auto addRows = [&](Statement& select, DueReason reason) -> StoreResult<void> {
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, select.step());
                if (!more) {
                    return {};
                }
                const std::int64_t id = select.int64(0);
                // The first reason stands: a clip past both the retention limit and its expires_at
                // is listed once, as retention.
                if (planned.insert(id).second) {
                    plan.clips.push_back({id, reason, select.date(1)});
                }
            }
        };
        // Includes a clip whose expires_at is exactly now, while the trash test below leaves out
        // one deleted exactly at trashedBefore. deleteDue() repeats both comparisons.
        ORVEL_TRY_ASSIGN(auto expired,
                         db.cached("SELECT id, last_used_at FROM clip WHERE expires_at IS NOT NULL AND "
                                   "expires_at <= ? AND pinned = 0 AND protected = 0"));
        expired->bind(1, now);
        ORVEL_TRY(addRows(*expired, DueReason::expiry));
        // The pinned and protected flags do not count here; this reason looks at the deletion date
        // alone.
        ORVEL_TRY_ASSIGN(auto trashed, db.cached("SELECT id, last_used_at FROM clip WHERE deleted_at IS NOT "
                                                 "NULL AND deleted_at < ?"));
        trashed->bind(1, trashedBefore);
        ORVEL_TRY(addRows(*trashed, DueReason::oldTrash));
        return plan;
    });
}

// Returns the ids it deleted, which can be fewer than asked for. The clips have to come from the
// plan passed with them, whose limits they are tested against.
StoreResult<std::vector<std::int64_t>> ClipStore::deleteDue(const MaintenancePlan& plan,
                                                            std::span<const DueClip> clips) {
    if (clips.empty()) {
        return std::vector<std::int64_t>();
    }
    return db_->write([&](Database& db) -> StoreResult<std::vector<std::int64_t>> {
        std::unordered_map<std::int64_t, const DueClip*> planned;
        planned.reserve(clips.size());
        std::vector<std::int64_t> ids;
        ids.reserve(clips.size());
        for (const DueClip& clip : clips) {
            // A clip given twice is taken once, under the reason given first.
            if (planned.try_emplace(clip.id, &clip).second) {
                ids.push_back(clip.id);
            }
        }
        // Each clip's state now, against the reason it was planned for: edits made between
        // the plan and this batch win.
        std::vector<std::int64_t> due;
        due.reserve(ids.size());
        // Limits how many ids one statement has to bind. With a chunk size of 100, 250 ids would
        // go as 100, 100 and 50.
        for (std::size_t start = 0; start < ids.size(); start += hardDeleteChunkSize) {
            const auto chunk =
                std::span(ids).subspan(start, std::min(hardDeleteChunkSize, ids.size() - start));
            ORVEL_TRY_ASSIGN(
                auto select,
                db.prepare("SELECT id, pinned, protected, last_used_at, expires_at, deleted_at FROM "
                           "clip WHERE id IN (" +
                           StoreSQL::placeholders(chunk.size()) + ")"));
            StoreSQL::bindIds(select, chunk);
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, select.step());
                if (!more) {
                    break;
                }
                // A clip already gone from the table gives no row here and so is not reported as
                // deleted.
                const DueClip& clip = *planned.at(select.int64(0));
                const bool kept = select.flag(1) || select.flag(2);
                const std::optional<Date> expiresAt = select.optionalDate(4);
                const std::optional<Date> deletedAt = select.optionalDate(5);
                bool stillDue = false;
                switch (clip.reason) {
                // A clip planned with a last use of 10:00 and copied again at 10:05 is newer than
                // the plan knows, so it stays.
                case DueReason::retention: stillDue = !kept && select.date(3) <= clip.lastUsedAt; break;
                case DueReason::expiry: stillDue = !kept && expiresAt && *expiresAt <= plan.now; break;
                // A clip restored from the trash has no deletion date and stays.
                case DueReason::oldTrash: stillDue = deletedAt && *deletedAt < plan.trashedBefore; break;
                }
                if (stillDue) {
                    due.push_back(clip.id);
                }
            }
        }
        // Runs in the same transaction as the tests, so no edit can slip in between.
        ORVEL_TRY(hardDelete(db, due));
        return due;
    });
}

} // namespace orvel
