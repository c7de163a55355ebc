#include "OrvelStore/Transaction.h"

#include "OrvelStore/Database.h"

#include <utility>

namespace orvel {
namespace {

std::expected<void, SQLiteError> runCached(Database& db, std::string_view sql) {
    auto statement = db.cached(sql);
    if (!statement) {
        return std::unexpected(std::move(statement).error());
    }
    return (*statement)->run();
}

} // namespace

std::expected<Transaction, SQLiteError> Transaction::begin(Database& db, Kind kind) {
    auto begun = runCached(db, kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    if (!begun) {
        return std::unexpected(std::move(begun).error());
    }
    return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
    rollback();
}

std::expected<void, SQLiteError> Transaction::commit() {
    if (!db_) {
        return {};
    }
    auto committed = runCached(*db_, "COMMIT");
    if (!committed) {
        // A failed COMMIT (for example SQLITE_BUSY) can leave the transaction open.
        rollback();
        return committed;
    }
    db_ = nullptr;
    return {};
}

void Transaction::rollback() {
    Database* db = std::exchange(db_, nullptr);
    // SQLite may already have rolled back on its own after some errors.
    if (db && db->inTransaction() && !runCached(*db, "ROLLBACK")) {
        // Left open, the transaction would make every later BEGIN on this connection fail.
        (void)db->execute("ROLLBACK");
    }
}

} // namespace orvel
