/*
 * Runs the SQL for collections, clip membership, the trash list and snippets. Each method hands a
 * lambda to the database's read or write, takes a cached statement there, binds its values, and
 * then steps through rows or runs it, passing an error back as the StoreResult. A collection's
 * place is a real number, ord: creation appends after the largest, reordering renumbers from 1,
 * and listing sorts by it. The trash list shares its column list and row mapping with the other
 * clip headers, while collections and snippets are read by column positions written next to their
 * own SELECT.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelCore/Text/Snippet.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/Try.h"

#include <limits>
#include <string>

namespace orvel {

// Ties in ord fall back to id, so the list order stays the same from call to call. The column
// numbers used below follow the SELECT list, from 0 for id to 5 for ord, and must change with it.
StoreResult<std::vector<ClipCollection>> ClipStore::collections() const {
    return db_->read([](Database& db) -> StoreResult<std::vector<ClipCollection>> {
        ORVEL_TRY_ASSIGN(
            auto select,
            db.cached("SELECT id, name, emoji, color, query, ord FROM collection ORDER BY ord, id"));
        std::vector<ClipCollection> result;
        for (;;) {
            ORVEL_TRY_ASSIGN(const bool more, select->step());
            if (!more) {
                return result;
            }
            result.push_back({select->int64(0), std::string(select->text(1)), select->optionalText(2),
                              select->optionalText(3), select->optionalText(4), select->real(5)});
        }
    });
}

StoreResult<ClipCollection> ClipStore::createCollection(std::string_view name,
                                                        const std::optional<std::string>& emoji,
                                                        const std::optional<std::string>& color,
                                                        const std::optional<std::string>& query) {
    return db_->write([&](Database& db) -> StoreResult<ClipCollection> {
        double order = 1;
        {
            // MAX over an empty table still yields one row, holding NULL, so it is the null test
            // that recognises the first collection, which keeps 1. With ord values 1, 2 and 2.5
            // the new collection gets 3.5 and sorts last.
            ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT MAX(ord) FROM collection"));
            ORVEL_TRY_ASSIGN(const bool row, select->step());
            if (row && !select->isNull(0)) {
                order = select->real(0) + 1;
            }
        }
        ORVEL_TRY_ASSIGN(auto insert,
                         db.cached("INSERT INTO collection (name, emoji, color, query, ord, created_at) "
                                   "VALUES (?, ?, ?, ?, ?, ?)"));
        ORVEL_TRY(insert->bindAll(name, emoji, color, query, order, Date::now()).run());
        // The row id is that of the connection's latest insert, so it is read inside the same
        // write, before another insert can replace it.
        return ClipCollection{db.lastInsertRowId(), std::string(name), emoji, color, query, order};
    });
}

// Overwrites all the listed columns from the given value, so a caller changing one field must pass
// the others as they are stored. An id without a row updates nothing, which SQLite does not treat
// as an error.
StoreResult<void> ClipStore::updateCollection(const ClipCollection& collection) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(
            auto update,
            db.cached(
                "UPDATE collection SET name = ?, emoji = ?, color = ?, query = ?, ord = ? WHERE id = ?"));
        ORVEL_TRY(update
                      ->bindAll(collection.name, collection.emoji, collection.color, collection.query,
                                collection.order, collection.id)
                      .run());
        return {};
    });
}

// Numbers the collections by their place in the list: ids 7, 3, 9 get ord 1, 2, 3. A collection
// left out keeps its old ord and may then tie with a listed one, and an id given twice ends with
// its later place.
StoreResult<void> ClipStore::setCollectionOrder(std::span<const std::int64_t> ids) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE collection SET ord = ? WHERE id = ?"));
        double order = 1;
        for (const std::int64_t id : ids) {
            // One statement serves the whole loop, and SQLite refuses new bindings on a statement
            // that has been stepped but not reset.
            update->reset();
            ORVEL_TRY(update->bindAll(order, id).run());
            order += 1;
        }
        return {};
    });
}

// Membership rows go before the collection row, so none is left pointing at a collection that is
// gone. Neither statement touches the clip table.
StoreResult<void> ClipStore::deleteCollection(std::int64_t id) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto members, db.cached("DELETE FROM clip_collection WHERE collection_id = ?"));
        ORVEL_TRY(members->bind(1, id).run());
        ORVEL_TRY_ASSIGN(auto collection, db.cached("DELETE FROM collection WHERE id = ?"));
        ORVEL_TRY(collection->bind(1, id).run());
        return {};
    });
}

StoreResult<void> ClipStore::setMembership(std::span<const std::int64_t> clipIDs, std::int64_t collectionID,
                                           bool member) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        // Both statements take the clip id and the collection id as their first two parameters, so
        // one bindAll serves either. OR IGNORE skips a row that clashes with an existing key,
        // leaving its added_at as it was.
        ORVEL_TRY_ASSIGN(
            auto statement,
            db.cached(member ? "INSERT OR IGNORE INTO clip_collection (clip_id, collection_id, "
                               "added_at) VALUES (?, ?, ?)"
                             : "DELETE FROM clip_collection WHERE clip_id = ? AND collection_id = ?"));
        for (const std::int64_t clipID : clipIDs) {
            statement->reset();
            statement->bindAll(clipID, collectionID);
            // Only the insert has a third parameter, added_at; binding it on the delete would be
            // out of range.
            if (member) {
                statement->bind(3, Date::now());
            }
            ORVEL_TRY(statement->run());
        }
        return {};
    });
}

StoreResult<std::vector<ClipHeader>> ClipStore::trashedHeaders(std::size_t limit) const {
    // makeHeader reads by position, so the column list must be headerColumns. Being static, the
    // string is built once and the lambda below uses it without capturing it.
    static const std::string sql = "SELECT " + std::string(headerColumns) +
                                   " FROM clip WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC LIMIT ?";
    // SQLite reads a negative limit as none.
    const std::int64_t rows =
        limit > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) ? -1 : static_cast<std::int64_t>(limit);
    return db_->read([rows](Database& db) -> StoreResult<std::vector<ClipHeader>> {
        ORVEL_TRY_ASSIGN(auto select, db.cached(sql));
        select->bindAll(rows);
        std::vector<ClipHeader> headers;
        for (;;) {
            ORVEL_TRY_ASSIGN(const bool more, select->step());
            if (!more) {
                return headers;
            }
            headers.push_back(makeHeader(*select));
        }
    });
}

// NOCASE folds only ASCII letters, so names that differ in the case of other letters still sort
// apart.
StoreResult<std::vector<Snippet>> ClipStore::snippets() const {
    return db_->read([](Database& db) -> StoreResult<std::vector<Snippet>> {
        ORVEL_TRY_ASSIGN(auto select,
                         db.cached("SELECT id, name, body, abbreviation, created_at, updated_at FROM "
                                   "snippet ORDER BY name COLLATE NOCASE"));
        std::vector<Snippet> result;
        for (;;) {
            ORVEL_TRY_ASSIGN(const bool more, select->step());
            if (!more) {
                return result;
            }
            const auto id = Uuid::fromString(select->text(0));
            // A row whose id does not parse as a UUID is left out instead of failing the whole
            // list.
            if (!id) {
                continue;
            }
            result.emplace_back(*id, std::string(select->text(1)), std::string(select->text(2)),
                                select->optionalText(3), select->date(4), select->date(5));
        }
    });
}

// Inserts or updates by id. The update part leaves out created_at, so a stored snippet keeps its
// first creation date whatever snippet.createdAt says; updated_at is the time of this call in both
// cases.
StoreResult<void> ClipStore::saveSnippet(const Snippet& snippet) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(
            auto upsert,
            db.cached("INSERT INTO snippet (id, name, body, abbreviation, created_at, updated_at) VALUES "
                      "(?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, body = "
                      "excluded.body, abbreviation = excluded.abbreviation, updated_at = "
                      "excluded.updated_at"));
        ORVEL_TRY(upsert
                      ->bindAll(snippet.id.uuidString(), snippet.name, snippet.body, snippet.abbreviation,
                                snippet.createdAt, Date::now())
                      .run());
        return {};
    });
}

// The id is compared as text, in the same uuidString form that saveSnippet writes.
StoreResult<void> ClipStore::deleteSnippet(const Uuid& id) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto remove, db.cached("DELETE FROM snippet WHERE id = ?"));
        ORVEL_TRY(remove->bind(1, id.uuidString()).run());
        return {};
    });
}

} // namespace orvel
