#include "OrvelStore/Database.h"

#include <sqlite3.h>

#include <string>

namespace orvel {

std::expected<std::unique_ptr<Database>, SQLiteError> Database::open(const std::filesystem::path& path,
                                                                     const Options& options) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (options.create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    return openWith(path.c_str(), flags, options);
}

std::expected<std::unique_ptr<Database>, SQLiteError> Database::openInMemory(const Options& options) {
    return openWith(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, options);
}

std::expected<std::unique_ptr<Database>, SQLiteError> Database::openWith(const char* name, int flags,
                                                                         const Options& options) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(name, &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails: the error is read from it
        // first, then it is closed.
        auto error = SQLiteError::from(handle, rc);
        sqlite3_close_v2(handle);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(handle, 1);
    std::unique_ptr<Database> db(new Database(handle));
    if (auto configured = db->configure(options); !configured) {
        return std::unexpected(std::move(configured).error());
    }
    return db;
}

std::expected<void, SQLiteError> Database::configure(const Options& options) {
    sqlite3_busy_timeout(db_, static_cast<int>(options.busyTimeout.count()));
    std::string pragmas;
    if (options.synchronousNormal) {
        pragmas += "PRAGMA synchronous = NORMAL;";
    }
    pragmas += options.foreignKeys ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;";
    if (options.queryOnly) {
        pragmas += "PRAGMA query_only = ON;";
    }
    return execute(pragmas);
}

Database::~Database() {
    // Cached statements must go before the connection: sqlite3_close_v2 puts off the real close
    // while any statement is left.
    cache_.clear();
    sqlite3_close_v2(db_);
}

// Compiles each statement only after the one before has run, so a script can create a table and
// then fill it. It stops at the first error, and earlier statements stay in effect unless the
// caller has a transaction open. An empty script succeeds.
std::expected<void, SQLiteError> Database::execute(std::string_view sql) {
    const char* next = sql.data();
    const char* const end = sql.data() + sql.size();
    while (next < end) {
        sqlite3_stmt* handle = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &handle, &tail);
        if (rc != SQLITE_OK) {
            return std::unexpected(SQLiteError::from(db_, rc));
        }
        next = tail;
        if (!handle) {
            continue; // white space or a comment
        }
        if (auto done = Statement(handle).run(); !done) {
            return done;
        }
    }
    return {};
}

std::expected<Statement, SQLiteError> Database::prepare(std::string_view sql) {
    return StatementCache::prepare(db_, sql, false);
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(db_);
}

// SQLite itself rolls back on some errors, such as a full disk, so this can become false without a
// ROLLBACK from the caller.
bool Database::inTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

} // namespace orvel
