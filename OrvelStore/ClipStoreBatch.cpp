#include "OrvelStore/ClipStore.h"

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
    batchAssets_ = &batch->assets_;
    return batch;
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
