/*
 * Changes existing clip rows and keeps the full-text table clip_fts in step with them. Changes run
 * in write transactions of db_, so an error undoes all that its transaction did. A locked clip
 * keeps its metadata, recognized text and source: the SQL leaves it out, or its flag is read first
 * and its header returned as it is. Text is appended to clip_fts only after indexStagedBodies has
 * run in the same transaction. An unknown id is no error; it gives an empty result or changes
 * nothing.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreSQL.h"
#include "OrvelStore/Try.h"

#include <string>

namespace orvel {

// The read, the change and the UPDATE share one write transaction, so no other writer's update can
// fall between them and be overwritten. `change` runs while the writer is held, so it must not
// call read() or write() on the same pool.
StoreResult<std::optional<ClipHeader>>
ClipStore::updateMetadata(std::int64_t id, const std::function<void(ClipMetadata&)>& change) {
    return db_->write([&](Database& db) -> StoreResult<std::optional<ClipHeader>> {
        ClipMetadata metadata;
        {
            ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT meta, locked FROM clip WHERE id = ?"));
            ORVEL_TRY_ASSIGN(const bool found, select->bind(1, id).step());
            if (!found) {
                return std::optional<ClipHeader>();
            }
            if (select->flag(1)) {
                // Nothing plain may reach a sealed row.
                return fetchHeader(db, id);
            }
            metadata =
                StoreSQL::decodeMetadata(select->isNull(0) ? std::nullopt : std::optional(select->text(0)));
        }
        change(metadata);
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE clip SET meta = ? WHERE id = ?"));
        ORVEL_TRY(update->bindAll(StoreSQL::metadataJSON(metadata), id).run());
        return fetchHeader(db, id);
    });
}

StoreResult<void> ClipStore::setRecognizedText(std::int64_t id, std::string_view text) {
    // Cut once, so the row and the index receive the same prefix.
    const std::string_view kept = StoreSQL::prefixCharacters(text, recognizedTextLimit);
    ORVEL_TRY(db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE clip SET ocr_text = ? WHERE id = ? AND locked = 0"));
        ORVEL_TRY(update->bindAll(kept, id).run());
        // A locked clip has no full-text row, so this changes nothing for it.
        ORVEL_TRY(indexStagedBodies(db));
        // An UPDATE that matches no row still succeeds, so text for a clip not yet in clip_fts
        // would be lost silently; that is why the staged bodies go in first.
        ORVEL_TRY_ASSIGN(auto append,
                         db.cached("UPDATE clip_fts SET body = body || char(10) || ? WHERE rowid = ?"));
        ORVEL_TRY(append->bindAll(kept, id).run());
        return {};
    }));
    // updateMetadata opens its own write, so it has to wait until the one above has returned;
    // called from inside that body it could wait for itself. For a locked clip it leaves the flag
    // unset.
    ORVEL_TRY(updateMetadata(id, [](ClipMetadata& metadata) { metadata.hasRecognizedText = true; }));
    return {};
}

// An unknown id gives nullopt, not an error.
StoreResult<std::optional<std::string>> ClipStore::recognizedText(std::int64_t id) const {
    return db_->read([&](Database& db) -> StoreResult<std::optional<std::string>> {
        ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT ocr_text FROM clip WHERE id = ?"));
        ORVEL_TRY_ASSIGN(const bool found, select->bind(1, id).step());
        return found ? select->optionalText(0) : std::nullopt;
    });
}

StoreResult<std::optional<ClipHeader>> ClipStore::updateSource(std::int64_t id, const std::optional<Url>& url,
                                                               const std::optional<std::string>& pageTitle) {
    const std::optional<std::string_view> urlText =
        url ? std::optional<std::string_view>(url->absoluteString()) : std::nullopt;
    // Host, URL and title on separate lines: h, u and t give "h\nu\nt", while a title alone gives
    // "t" with no leading newline. The host gets its own line besides being part of the URL.
    std::string indexed;
    auto add = [&](std::string_view part) {
        if (!indexed.empty()) {
            indexed += '\n';
        }
        indexed += part;
    };
    if (url) {
        if (const auto host = url->host()) {
            add(*host);
        }
        add(url->absoluteString());
    }
    if (pageTitle) {
        add(*pageTitle);
    }

    return db_->write([&](Database& db) -> StoreResult<std::optional<ClipHeader>> {
        {
            ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT locked FROM clip WHERE id = ?"));
            ORVEL_TRY_ASSIGN(const bool found, select->bind(1, id).step());
            if (!found) {
                return std::optional<ClipHeader>();
            }
            if (select->flag(0)) {
                return fetchHeader(db, id);
            }
        }
        // A missing argument binds NULL, and COALESCE then keeps the column. With a URL but no
        // title, source_url is replaced and source_title stays, so this method cannot clear either
        // one.
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE clip SET source_url = COALESCE(?, source_url), "
                                                "source_title = COALESCE(?, source_title) WHERE id = ?"));
        ORVEL_TRY(update->bindAll(urlText, pageTitle, id).run());
        if (!indexed.empty()) {
            ORVEL_TRY(indexStagedBodies(db));
            ORVEL_TRY_ASSIGN(auto append,
                             db.cached("UPDATE clip_fts SET body = body || char(10) || ? WHERE rowid = ?"));
            ORVEL_TRY(append->bindAll(indexed, id).run());
        }
        return fetchHeader(db, id);
    });
}

// Matches on last_used_at, both ends included: a window of 30 covers 30 seconds before to 30
// seconds after capturedNear. Locked and deleted clips are left out.
StoreResult<std::vector<std::int64_t>> ClipStore::clipIDs(Date capturedNear, double window) const {
    return db_->read([&](Database& db) -> StoreResult<std::vector<std::int64_t>> {
        // A range of clip_live's last use for each sign of `pinned`: as one condition, SQLite
        // walks every live row of the index.
        static const std::string sql = [] {
            // The numbered ?1 and ?2 let all three parts share two bound values. last_used_at is
            // selected because the ORDER BY of a compound SELECT must name a result column.
            const std::string part = "SELECT id, last_used_at FROM clip WHERE deleted_at IS NULL AND locked = 0 AND "
                                     "last_used_at BETWEEN ?1 AND ?2 AND pinned ";
            // A row has one sign of `pinned`, so UNION ALL repeats no id. The ORDER BY applies to
            // the joined result, most recently used first.
            return part + "= 0 UNION ALL " + part + "> 0 UNION ALL " + part + "< 0 ORDER BY last_used_at DESC";
        }();
        ORVEL_TRY_ASSIGN(auto select, db.cached(sql));
        select->bindAll(capturedNear.addingSeconds(-window), capturedNear.addingSeconds(window));
        ORVEL_TRY_ASSIGN(auto ids, StoreSQL::readIds(*select));
        return ids;
    });
}

// Without a date the column becomes NULL and removeExpired passes the clip over. Locked clips
// accept an expiry too.
StoreResult<void> ClipStore::setExpiry(std::int64_t id, std::optional<Date> expiresAt) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE clip SET expires_at = ? WHERE id = ?"));
        ORVEL_TRY(update->bindAll(expiresAt, id).run());
        return {};
    });
}

// Selecting and deleting in one write transaction keeps another writer from pinning or protecting
// a clip between the two. A pinned clip past its expiry stays, and goes with the first call after
// it is unpinned. A clip expiring exactly at `now` is removed.
StoreResult<std::vector<std::int64_t>> ClipStore::removeExpired(Date now) {
    ORVEL_TRY_ASSIGN(auto removed, db_->write([&](Database& db) -> StoreResult<std::vector<std::int64_t>> {
        ORVEL_TRY_ASSIGN(auto select,
                         db.cached("SELECT id FROM clip WHERE expires_at IS NOT NULL AND expires_at "
                                   "<= ? AND pinned = 0 AND protected = 0"));
        select->bind(1, now);
        ORVEL_TRY_ASSIGN(auto ids, StoreSQL::readIds(*select));
        ORVEL_TRY(hardDelete(db, ids));
        return ids;
    }));
    // Runs after the write has returned, and only when rows were deleted.
    if (!removed.empty()) {
        collectAssets();
    }
    return removed;
}

} // namespace orvel
