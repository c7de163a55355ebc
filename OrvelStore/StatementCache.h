#pragma once

#include "OrvelStore/SQLiteError.h"
#include "OrvelStore/Statement.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace orvel {

class StatementCache;

// A statement borrowed from a connection's cache. Returning it resets the statement and clears
// its bindings, so a read never keeps its snapshot open after the borrower is done.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

private:
    friend class StatementCache;
    CachedStatement(Statement* statement, bool* leased, std::unique_ptr<Statement> owned) noexcept
        : statement_(statement), leased_(leased), owned_(std::move(owned)) {}

    Statement* statement_;
    bool* leased_;                     // the cache entry's flag, or null for an owned statement
    std::unique_ptr<Statement> owned_; // a one-off copy when the cached one was already lent out
};

// Compiles each SQL text once per connection and lends the statement out again and again.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    std::expected<CachedStatement, SQLiteError> lend(std::string_view sql);
    // Finalizes every statement; the connection cannot close while any is left.
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

    // Compiles one statement; `persistent` tells SQLite it will be reused for a long time.
    static std::expected<Statement, SQLiteError> prepare(sqlite3* db, std::string_view sql, bool persistent);

private:
    struct Entry {
        Statement statement;
        bool leased = false;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    sqlite3* db_;
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

} // namespace orvel
