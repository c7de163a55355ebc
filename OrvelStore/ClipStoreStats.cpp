/*
 * Measures what the history occupies and removes clips chosen by kind and age, or by content and
 * source. The figures come from one read transaction followed by a walk of the disk. Both removals
 * pick their ids and pass them to hardDelete within one write, and call collectAssets once that
 * write has succeeded, because the files stay referenced until the rows are gone.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreSQL.h"
#include "OrvelStore/Try.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace orvel {
namespace {

namespace fs = std::filesystem;

// What the file system has allocated for everything below the folder (st_blocks counts units of
// 512 bytes on Linux whatever the block size). Folders, and entries that cannot be read, count 0.
std::int64_t allocatedSize(const fs::path& folder) {
    std::error_code error;
    // The error_code overloads report through the variable instead of throwing, so a missing
    // folder is simply size 0. Links to folders are not followed.
    fs::recursive_directory_iterator entries(folder, fs::directory_options::none, error);
    if (error) {
        return 0;
    }
    std::int64_t total = 0;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        // A failed step ends the walk, and the sum so far is the answer.
        if (error) {
            break;
        }
        struct stat info {};
        // lstat measures a link itself, not its target. A one-byte file holding 8 blocks counts as
        // 4096 bytes.
        if (::lstat(entries->path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            total += static_cast<std::int64_t>(info.st_blocks) * 512;
        }
    }
    return total;
}

} // namespace

// Live clips are counted by kind and trashed ones apart, so totalClips and totalBytes leave out
// the trash. diskBytes is taken later and may already reflect newer writes. SQLite reads a
// negative limit as no limit.
StoreResult<StorageStats> ClipStore::storageStats(std::int64_t largest) const {
    static const std::string largestSql =
        "SELECT " + std::string(headerColumns) +
        " FROM clip WHERE deleted_at IS NULL ORDER BY byte_size DESC LIMIT ?";
    ORVEL_TRY_ASSIGN(auto stats, db_->read([&](Database& db) -> StoreResult<StorageStats> {
        StorageStats result;
        {
            ORVEL_TRY_ASSIGN(auto select,
                             db.cached("SELECT kind, COUNT(*) AS n, SUM(byte_size) AS b FROM clip WHERE "
                                       "deleted_at IS NULL GROUP BY kind"));
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, select->step());
                if (!more) {
                    break;
                }
                // Rows are not merged: an unknown kind text is a second entry of kind text.
                result.byKind.push_back({clipKindFromRaw(select->text(0)).value_or(ClipKind::text),
                                         select->int64(1), select->isNull(2) ? 0 : select->int64(2)});
            }
        }
        {
            ORVEL_TRY_ASSIGN(auto select,
                             db.cached("SELECT COUNT(*) AS n, COALESCE(SUM(byte_size), 0) AS b FROM "
                                       "clip WHERE deleted_at IS NOT NULL"));
            ORVEL_TRY_ASSIGN(const bool row, select->step());
            if (row) {
                result.trashedClips = select->int64(0);
                result.trashedBytes = select->isNull(1) ? 0 : select->int64(1);
            }
        }
        {
            ORVEL_TRY_ASSIGN(auto select, db.cached(largestSql));
            select->bind(1, largest);
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, select->step());
                if (!more) {
                    break;
                }
                result.largest.push_back(makeHeader(*select));
            }
        }
        return result;
    }));
    // Largest use first; kinds with equal bytes keep the order in which the query returned them.
    std::ranges::stable_sort(stats.byKind, [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    for (const StorageStats::KindUsage& usage : stats.byKind) {
        stats.totalClips += usage.count;
        stats.totalBytes += usage.bytes;
    }
    // Sized outside the transaction: the walk reads every asset file's entry.
    stats.diskBytes = allocatedSize(assets_.root().parent_path());
    return stats;
}

// Removes for good clips last used strictly before the date, in the trash or not. Both a nonzero
// pinned flag and protection spare a clip.
StoreResult<std::int64_t> ClipStore::removeClips(ClipKind kind, Date usedBefore) {
    ORVEL_TRY_ASSIGN(const auto removed, db_->write([&](Database& db) -> StoreResult<std::int64_t> {
        ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT id FROM clip WHERE kind = ? AND last_used_at < ? AND "
                                                "pinned = 0 AND protected = 0"));
        select->bindAll(rawValue(kind), usedBefore);
        ORVEL_TRY_ASSIGN(const auto ids, StoreSQL::readIds(*select));
        // Choosing and deleting share one write, so no clip can be pinned or used in between.
        ORVEL_TRY(hardDelete(db, ids));
        return static_cast<std::int64_t>(ids.size());
    }));
    collectAssets();
    return removed;
}

// A clip must match in both its hash and its source; the pinned, protected and trashed states play
// no part.
StoreResult<std::int64_t> ClipStore::removeClips(const std::set<Sha256::Digest>& contentHashes,
                                                 const std::set<std::string>& fromBundleIDs) {
    ORVEL_TRY_ASSIGN(const auto removed, db_->write([&](Database& db) -> StoreResult<std::int64_t> {
        std::vector<std::int64_t> ids;
        // With either set empty nothing can match, so the table scan is skipped; hardDelete then
        // returns at once and the result is 0.
        if (!contentHashes.empty() && !fromBundleIDs.empty()) {
            ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT id, content_hash, source_bundle_id FROM clip"));
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, select->step());
                if (!more) {
                    break;
                }
                // A view into the current row, valid until the next step. The size test below must
                // precede the copy, which would otherwise run past the digest or leave part of it
                // zero.
                const ByteView stored = select->blob(1);
                Sha256::Digest hash{};
                if (select->isNull(2) || stored.size() != hash.size()) {
                    continue; // a NULL or foreign hash matches no digest
                }
                std::ranges::copy(stored, hash.begin());
                if (contentHashes.contains(hash) && fromBundleIDs.contains(std::string(select->text(2)))) {
                    ids.push_back(select->int64(0));
                }
            }
        }
        // Deletion waits until the scan has finished, since SQLite leaves undefined what a running
        // SELECT sees of rows deleted under it.
        ORVEL_TRY(hardDelete(db, ids));
        return static_cast<std::int64_t>(ids.size());
    }));
    collectAssets();
    return removed;
}

} // namespace orvel
