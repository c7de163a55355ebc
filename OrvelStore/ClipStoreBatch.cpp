#include "OrvelStore/ClipStore.h"

#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/Try.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace orvel {

StoreResult<std::unique_ptr<ClipStore::WriteBatch>> ClipStore::beginBatch() {
    if (openBatch() != nullptr) {
        // It would wait for the writer this thread already holds.
        return std::unexpected(SQLiteError::fromCode(SQLITE_MISUSE, "a batch is already open on this thread"));
    }
    std::unique_ptr<WriteBatch> batch(new WriteBatch(*this));
    // In the order every insert takes them, the asset guard before the writer, so that a batch
    // and an insert on another thread never wait for each other.
    batch->assetWrites_ = std::shared_lock(assetGuard_);
    ORVEL_TRY_ASSIGN(batch->scope_, db_->writeScope());
    // A row here is a clip's full-text row as the batch leaves it; no body: none.
    ORVEL_TRY(db_->write([](Database& db) {
        return db.execute("CREATE TEMP TABLE IF NOT EXISTS staged_search (id INTEGER PRIMARY KEY, body TEXT)");
    }));
    batchAssets_ = &batch->assets_;
    return batch;
}

StoreResult<void> ClipStore::setSearchBody(Database& db, std::int64_t clipID,
                                           std::optional<std::string_view> body) const {
    if (BatchAssets* batch = openBatch()) {
        ORVEL_TRY_ASSIGN(auto stage, db.cached("INSERT OR REPLACE INTO temp.staged_search (id, body) VALUES (?, ?)"));
        ORVEL_TRY(stage->bindAll(clipID, body).run());
        batch->searchBodiesStaged = true;
        return {};
    }
    if (!body) {
        ORVEL_TRY_ASSIGN(auto remove, db.cached("DELETE FROM clip_fts WHERE rowid = ?"));
        ORVEL_TRY(remove->bind(1, clipID).run());
        return {};
    }
    ORVEL_TRY_ASSIGN(auto insert, db.cached("INSERT INTO clip_fts (rowid, body) VALUES (?, ?)"));
    ORVEL_TRY(insert->bindAll(clipID, *body).run());
    return {};
}

StoreResult<void> ClipStore::indexStagedBodies(Database& db) const {
    const BatchAssets* batch = openBatch();
    if (batch == nullptr || !batch->searchBodiesStaged) {
        return {};
    }
    // A staged row stands for the clip's whole full-text row: the old one goes first.
    for (const std::string_view sql : {
             "DELETE FROM clip_fts WHERE rowid IN (SELECT id FROM temp.staged_search)",
             "INSERT INTO clip_fts (rowid, body) SELECT id, body FROM temp.staged_search WHERE body IS NOT NULL",
             "DELETE FROM temp.staged_search",
         }) {
        ORVEL_TRY_ASSIGN(auto statement, db.cached(sql));
        ORVEL_TRY(statement->run());
    }
    return {};
}

ClipStore::BatchAssets* ClipStore::openBatch() const {
    return db_->ownsWriteScope() ? batchAssets_ : nullptr;
}

std::shared_lock<std::shared_mutex> ClipStore::holdAssetWrites() const {
    if (openBatch() != nullptr) {
        return {}; // the batch holds it, and a second hold on one thread is not allowed
    }
    return std::shared_lock(assetGuard_);
}

ClipStore::WriteBatch::WriteBatch(ClipStore& store) : store_(store) {}

ClipStore::WriteBatch::~WriteBatch() {
    end(false);
}

StoreResult<void> ClipStore::WriteBatch::commit() {
    if (!scope_) {
        return std::unexpected(SQLiteError::fromCode(SQLITE_MISUSE, "the batch has ended"));
    }
    if (auto indexed = store_.db_->write([&](Database& db) { return store_.indexStagedBodies(db); }); !indexed) {
        end(false);
        return std::unexpected(std::move(indexed).error());
    }
    // Before the writer is free for another thread's batch.
    store_.batchAssets_ = nullptr;
    auto committed = scope_->commit();
    end(committed.has_value());
    if (!committed) {
        return std::unexpected(std::move(committed).error());
    }
    return {};
}

void ClipStore::WriteBatch::end(bool committed) {
    if (!scope_) {
        return;
    }
    if (store_.batchAssets_ == &assets_) {
        store_.batchAssets_ = nullptr;
    }
    scope_.reset(); // rolls back what was not committed and frees the writer
    assetWrites_ = {};

    // Content-addressed files may be shared with committed rows: only unreferenced ones go.
    std::vector<std::string> check = std::move(assets_.unused);
    if (!committed) {
        check.insert(check.end(), assets_.written.begin(), assets_.written.end());
    }
    assets_.written.clear();
    if (!check.empty()) {
        store_.removeUnreferencedAssets(check);
    }
    if (const auto sparing = std::exchange(assets_.collectSparing, std::nullopt)) {
        store_.collectAssets(sparing);
    }
}

} // namespace orvel
