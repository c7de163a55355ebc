/*
 * Compiles SQL and lends out the statements, keyed by their exact text. lend() compiles a text on
 * first use, marks its entry as leased and returns a CachedStatement pointing at it; destroying
 * that lease resets the statement and drops the mark. Leases of cached entries point into the map,
 * so they must end before clear() or the cache's own destruction.
 */
#include "OrvelStore/StatementCache.h"

#include <sqlite3.h>

#include <utility>

namespace orvel {

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), leased_(std::exchange(other.leased_, nullptr)),
      owned_(std::move(other.owned_)) {}

CachedStatement::~CachedStatement() {
    // A moved-from lease holds null, so the statement is returned once, by the last holder.
    if (!statement_) {
        return;
    }
    statement_->reset();
    statement_->clearBindings();
    if (leased_) {
        *leased_ = false;
    }
}

std::expected<Statement, SQLiteError> StatementCache::prepare(sqlite3* db, std::string_view sql,
                                                              bool persistent) {
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &handle, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle);
        return std::unexpected(SQLiteError::from(db, rc));
    }
    if (!handle) {
        // Text with no statement (blank or only a comment).
        return std::unexpected(SQLiteError::fromCode(SQLITE_MISUSE, "no SQL statement in the text"));
    }
    Statement statement(handle);
    // A second statement in the text would be silently ignored; Database::execute runs scripts.
    const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    // "SELECT 1; " passes because only blanks and semicolons follow; "SELECT 1; SELECT 2" is
    // refused.
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        return std::unexpected(
            SQLiteError::fromCode(SQLITE_MISUSE, "more than one SQL statement in the text"));
    }
    return statement;
}

std::expected<CachedStatement, SQLiteError> StatementCache::lend(std::string_view sql) {
    auto found = entries_.find(sql);
    if (found == entries_.end()) {
        auto statement = prepare(db_, sql, true);
        if (!statement) {
            return std::unexpected(std::move(statement).error());
        }
        found = entries_.emplace(std::string(sql), Entry{std::move(*statement), false}).first;
    }
    Entry& entry = found->second;
    if (entry.leased) {
        // The same text is already running further up the stack: lend a fresh copy.
        auto statement = prepare(db_, sql, false);
        if (!statement) {
            return std::unexpected(std::move(statement).error());
        }
        auto owned = std::make_unique<Statement>(std::move(*statement));
        // Moving the unique_ptr leaves the Statement at the same heap address, so this pointer
        // stays good.
        Statement* raw = owned.get();
        return CachedStatement(raw, nullptr, std::move(owned));
    }
    entry.leased = true;
    // Growing an unordered_map does not move its elements, so both pointers survive later lend()
    // calls that add entries.
    return CachedStatement(&entry.statement, &entry.leased, nullptr);
}

} // namespace orvel
