#include "OrvelStore/Transaction.h"

#include "OrvelStore/Database.h"

#include <sqlite3.h>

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

std::expected<Savepoint, SQLiteError> Savepoint::begin(Database& db) {
    if (!db.inTransaction()) {
        // SQLite ends the whole transaction after some errors (a full disk, an I/O error).
        return std::unexpected(SQLiteError::fromCode(SQLITE_ABORT, "the enclosing transaction was rolled back"));
    }
    auto begun = runCached(db, "SAVEPOINT step");
    if (!begun) {
        return std::unexpected(std::move(begun).error());
    }
    return Savepoint(&db);
}

Savepoint::Savepoint(Savepoint&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Savepoint::~Savepoint() {
    rollback();
}

std::expected<void, SQLiteError> Savepoint::release() {
    if (!db_) {
        return {};
    }
    auto released = runCached(*db_, "RELEASE step");
    if (!released) {
        rollback();
        return released;
    }
    db_ = nullptr;
    return {};
}

void Savepoint::rollback() {
    Database* db = std::exchange(db_, nullptr);
    // Nothing to undo when SQLite has already rolled back the whole transaction.
    if (db && db->inTransaction()) {
        (void)runCached(*db, "ROLLBACK TO step");
        (void)runCached(*db, "RELEASE step");
    }
}

} // namespace orvel
