#pragma once

#include "OrvelStore/SQLiteError.h"
#include "OrvelStore/Statement.h"
#include "OrvelStore/StatementCache.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

struct sqlite3;

namespace orvel {

// One SQLite connection with its statement cache. Not thread-safe: a connection is used by one
// thread at a time (the pool hands them out).
class Database {
public:
    struct Options {
        bool create = true;            // create the file when missing
        bool synchronousNormal = true; // PRAGMA synchronous = NORMAL
        bool foreignKeys = true;       // PRAGMA foreign_keys = ON
        bool queryOnly = false;        // PRAGMA query_only = ON (reader connections)
        std::chrono::milliseconds busyTimeout{5000};
    };

    static std::expected<std::unique_ptr<Database>, SQLiteError> open(const std::filesystem::path& path,
                                                                      const Options& options);
    // A private in-memory database.
    static std::expected<std::unique_ptr<Database>, SQLiteError> openInMemory(const Options& options);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a script of one or more statements without parameters.
    std::expected<void, SQLiteError> execute(std::string_view sql);
    // A statement from the connection's cache (compiled on first use).
    std::expected<CachedStatement, SQLiteError> cached(std::string_view sql) { return cache_.lend(sql); }
    // A statement of one's own, compiled now.
    std::expected<Statement, SQLiteError> prepare(std::string_view sql);

    std::int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool inTransaction() const;
    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db) : db_(db), cache_(db) {}
    static std::expected<std::unique_ptr<Database>, SQLiteError> openWith(const char* name, int flags,
                                                                          const Options& options);
    std::expected<void, SQLiteError> configure(const Options& options);

    sqlite3* db_;
    StatementCache cache_;
};

} // namespace orvel
