#pragma once

#include "OrvelStore/SQLiteError.h"

#include <expected>

namespace orvel {

class Database;

// A transaction that rolls back unless it is committed.
class Transaction {
public:
    enum class Kind {
        deferred,  // takes locks as statements need them (reads)
        immediate, // takes the write lock at once, so a writer never fails upgrading (writes)
    };

    static std::expected<Transaction, SQLiteError> begin(Database& db, Kind kind);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    // On failure the transaction is rolled back before the error is returned.
    std::expected<void, SQLiteError> commit();
    void rollback();
    bool isActive() const { return db_ != nullptr; }

private:
    explicit Transaction(Database* db) : db_(db) {}
    Database* db_;
};

// A savepoint inside the connection's open transaction: released, its changes stay in the
// transaction; otherwise they are undone and the transaction goes on. Fails to begin when the
// connection has no transaction (a savepoint would start one and commit it on release).
class Savepoint {
public:
    static std::expected<Savepoint, SQLiteError> begin(Database& db);

    Savepoint(Savepoint&& other) noexcept;
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    ~Savepoint();

    // On failure the savepoint's changes are undone before the error is returned.
    std::expected<void, SQLiteError> release();
    void rollback();

private:
    explicit Savepoint(Database* db) : db_(db) {}
    Database* db_;
};

} // namespace orvel
