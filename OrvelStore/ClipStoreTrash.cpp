#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Search/RetentionPolicy.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreSQL.h"
#include "OrvelStore/Try.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>

namespace orvel {
namespace {

// A statement over a list of ids. Only the full chunk's text is worth caching: shorter lists
// come in every length and would fill the cache with statements used once.
StoreResult<void> runForIds(Database& db, std::string_view head, std::span<const std::int64_t> ids,
                            std::string_view tail = ")") {
    const std::string sql = std::string(head) + StoreSQL::placeholders(ids.size()) + std::string(tail);
    if (ids.size() == ClipStore::hardDeleteChunkSize) {
        ORVEL_TRY_ASSIGN(auto statement, db.cached(sql));
        StoreSQL::bindIds(*statement, ids);
        ORVEL_TRY(statement->run());
        return {};
    }
    ORVEL_TRY_ASSIGN(auto statement, db.prepare(sql));
    StoreSQL::bindIds(statement, ids);
    ORVEL_TRY(statement.run());
    return {};
}

} // namespace

StoreResult<std::vector<std::int64_t>> ClipStore::trash(std::span<const std::int64_t> ids, Date at) {
    if (ids.empty()) {
        return std::vector<std::int64_t>();
    }
    return db_->write([&](Database& db) -> StoreResult<std::vector<std::int64_t>> {
        ORVEL_TRY_ASSIGN(auto select,
                         db.prepare("SELECT id FROM clip WHERE id IN (" + StoreSQL::placeholders(ids.size()) +
                                    ") AND protected = 0 AND +deleted_at IS NULL")); // by the key, not clip_live
        StoreSQL::bindIds(select, ids);
        ORVEL_TRY_ASSIGN(auto eligible, StoreSQL::readIds(select));
        if (eligible.empty()) {
            return eligible;
        }
        ORVEL_TRY_ASSIGN(auto update, db.prepare("UPDATE clip SET deleted_at = ? WHERE id IN (" +
                                                 StoreSQL::placeholders(eligible.size()) + ")"));
        update.bind(1, at);
        StoreSQL::bindIds(update, eligible, 2);
        ORVEL_TRY(update.run());
        return eligible;
    });
}

StoreResult<void> ClipStore::restore(std::span<const std::int64_t> ids) {
    if (ids.empty()) {
        return {};
    }
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto update, db.prepare("UPDATE clip SET deleted_at = NULL WHERE id IN (" +
                                                 StoreSQL::placeholders(ids.size()) + ")"));
        StoreSQL::bindIds(update, ids);
        ORVEL_TRY(update.run());
        return {};
    });
}

std::int64_t ClipStore::trashedCount() const {
    auto count = db_->read([](Database& db) -> StoreResult<std::int64_t> {
        ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT COUNT(*) FROM clip WHERE deleted_at IS NOT NULL"));
        ORVEL_TRY_ASSIGN(const bool row, select->step());
        return row ? select->int64(0) : 0;
    });
    return count.value_or(0);
}

StoreResult<void> ClipStore::emptyTrash(Date deletedBefore) {
    ORVEL_TRY(db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto select,
                         db.cached("SELECT id FROM clip WHERE deleted_at IS NOT NULL AND deleted_at < ?"));
        select->bind(1, deletedBefore);
        ORVEL_TRY_ASSIGN(const auto ids, StoreSQL::readIds(*select));
        return hardDelete(db, ids);
    }));
    collectAssets();
    return {};
}

StoreResult<void> ClipStore::clearHistory(bool includingPinned) {
    ORVEL_TRY(db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto select,
                         db.cached(includingPinned ? "SELECT id FROM clip WHERE protected = 0"
                                                   : "SELECT id FROM clip WHERE protected = 0 AND "
                                                     "pinned = 0"));
        ORVEL_TRY_ASSIGN(const auto ids, StoreSQL::readIds(*select));
        return hardDelete(db, ids);
    }));
    collectAssets();
    return {};
}

StoreResult<void> ClipStore::deleteClips(std::span<const std::int64_t> ids) {
    if (ids.empty()) {
        return {};
    }
    ORVEL_TRY(db_->write([&](Database& db) -> StoreResult<void> { return hardDelete(db, ids); }));
    collectAssets();
    return {};
}

StoreResult<std::vector<std::int64_t>> ClipStore::applyRetention(const RetentionPolicy& policy, Date now) {
    ORVEL_TRY_ASSIGN(const auto headers, allHeaders());
    std::vector<std::int64_t> expired = policy.expiredIDs(headers, now);
    if (expired.empty()) {
        return expired;
    }
    ORVEL_TRY(db_->write([&](Database& db) { return hardDelete(db, expired); }));
    collectAssets();
    return expired;
}

StoreResult<void> ClipStore::hardDelete(Database& db, std::span<const std::int64_t> ids) const {
    if (ids.empty()) {
        return {};
    }
    ORVEL_TRY(indexStagedBodies(db));
    for (std::size_t start = 0; start < ids.size(); start += hardDeleteChunkSize) {
        const auto chunk = ids.subspan(start, std::min(hardDeleteChunkSize, ids.size() - start));
        ORVEL_TRY(runForIds(db, "DELETE FROM clip_rep WHERE clip_id IN (", chunk));
        ORVEL_TRY(runForIds(db, "DELETE FROM clip_fts WHERE rowid IN (", chunk));
        // Collection memberships go with the row (ON DELETE CASCADE).
        ORVEL_TRY(runForIds(db, "DELETE FROM clip WHERE id IN (", chunk));
    }
    // A deleted row's words stay in the index, beside a marker that hides them, until merges
    // reach them. Once nothing is left to find, the index starts over: the text cleared is gone
    // from the file, and the next writes do not merge their way through it.
    ORVEL_TRY_ASSIGN(auto anyLeft, db.cached("SELECT EXISTS (SELECT 1 FROM clip_fts)"));
    ORVEL_TRY_ASSIGN(const bool stepped, anyLeft->step());
    if (stepped && !anyLeft->flag(0)) {
        ORVEL_TRY_ASSIGN(auto rebuild, db.cached("INSERT INTO clip_fts (clip_fts) VALUES ('rebuild')"));
        ORVEL_TRY(rebuild->run());
    }
    return {};
}

void ClipStore::collectOrphanedAssets(std::chrono::seconds minimumAge) const {
    collectAssets(std::filesystem::file_time_type::clock::now() - minimumAge);
}

void ClipStore::collectAssets(std::optional<std::filesystem::file_time_type> spareModifiedSince) const {
    if (BatchAssets* batch = openBatch()) {
        // The batch holds the guard; the collection runs once it has ended, sparing what it
        // would have spared now.
        const auto sparing = spareModifiedSince.value_or(std::filesystem::file_time_type::clock::now());
        batch->collectSparing = std::min(batch->collectSparing.value_or(sparing), sparing);
        return;
    }
    // No asset-writing operation is between its file writes and its commit while this runs.
    std::unique_lock collection(assetGuard_);
    // Writers outside the store (link images, favicons) are not covered by the guard; what they
    // write while the folder is walked is spared.
    const auto started = std::min(spareModifiedSince.value_or(std::filesystem::file_time_type::max()),
                                  std::filesystem::file_time_type::clock::now());
    auto keep = db_->read([](Database& db) -> StoreResult<std::unordered_set<std::string>> {
        std::unordered_set<std::string> names;
        auto addTextColumns = [&](Statement& select) -> StoreResult<void> {
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, select.step());
                if (!more) {
                    return {};
                }
                for (int column = 0; column < select.columnCount(); ++column) {
                    if (sqlite3_column_type(select.handle(), column) == SQLITE_TEXT) {
                        names.emplace(select.text(column));
                    }
                }
            }
        };
        ORVEL_TRY_ASSIGN(auto referenced,
                         db.cached("SELECT asset_path FROM clip_rep WHERE asset_path IS NOT NULL\n"
                                   "UNION SELECT preview_asset FROM clip WHERE preview_asset IS NOT "
                                   "NULL"));
        ORVEL_TRY(addTextColumns(*referenced));
        // Link images and favicons named in any clip's metadata, readable or not as a whole.
        ORVEL_TRY_ASSIGN(auto named,
                         db.cached("SELECT json_extract(meta, '$.linkImageAsset'), "
                                   "json_extract(meta, '$.faviconAsset') FROM clip WHERE json_valid(meta)"));
        ORVEL_TRY(addTextColumns(*named));
        return names;
    });
    if (!keep) {
        return; // the files stay until a later collection can read what is referenced
    }
    assets_.collectGarbage(*keep, started);
}

} // namespace orvel
