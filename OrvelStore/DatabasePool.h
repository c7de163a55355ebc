#pragma once

#include "OrvelStore/Database.h"
#include "OrvelStore/SQLiteError.h"
#include "OrvelStore/Transaction.h"
#include "OrvelStore/WalCheckpointer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel {

// The store's database handle. On disk: one writer connection and up to `maxReaders` reader
// connections in write-ahead-log mode, so reads run beside a write and each sees the last
// committed state. In memory: one connection serving reads and writes in turn.
//
// read() and write() run a body `(Database&) -> std::expected<T, E>` in one transaction; E must
// be constructible from SQLiteError. A failed body rolls its transaction back. A body works only
// through the connection it is given: calling read() or write() of the same pool from inside a
// body can wait for itself.
class DatabasePool {
public:
    struct Options {
        std::size_t maxReaders = 4;
        std::chrono::milliseconds busyTimeout{5000};
        bool synchronousNormal = true;
        // When the write-ahead log is copied back into the file (see WalCheckpointer).
        WalCheckpointer::Limits checkpoints;
    };

    static std::expected<std::unique_ptr<DatabasePool>, SQLiteError> open(const std::filesystem::path& path,
                                                                          const Options& options);
    static std::expected<std::unique_ptr<DatabasePool>, SQLiteError> inMemory();

    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;
    ~DatabasePool();

    template <class Body> auto write(Body&& body) -> std::invoke_result_t<Body&, Database&> {
        std::lock_guard lock(writerMutex_);
        return inTransaction(*writer_, Transaction::Kind::immediate, body);
    }

    template <class Body> auto read(Body&& body) const -> std::invoke_result_t<Body&, Database&> {
        using Result = std::invoke_result_t<Body&, Database&>;
        if (!hasReaders()) {
            std::lock_guard lock(writerMutex_);
            return inTransaction(*writer_, Transaction::Kind::deferred, body);
        }
        auto reader = acquireReader();
        if (!reader) {
            return Result(std::unexpect, std::move(reader).error());
        }
        ReaderLease lease{this, std::move(*reader)};
        return inTransaction(*lease.db, Transaction::Kind::deferred, body);
    }

    // The writer connection without a transaction of its own, for work that manages its own
    // transactions (schema migrations).
    template <class Body> auto withWriter(Body&& body) -> std::invoke_result_t<Body&, Database&> {
        std::lock_guard lock(writerMutex_);
        return std::invoke(body, *writer_);
    }

    // One read transaction kept open across many reads, for work that reads row after row (an
    // export): every body run in it sees the same committed state, and the connection, its locks
    // and the snapshot are taken once instead of per read. It holds one reader connection while
    // it lives (for an in-memory database the writer itself, so writes wait for it), and the
    // write-ahead log keeps the pages it reads: keep it no longer than the work.
    class ReadSession {
    public:
        ReadSession(const ReadSession&) = delete;
        ReadSession& operator=(const ReadSession&) = delete;
        ~ReadSession();

        // Runs the body on the session's connection. A failing body leaves the transaction
        // open: it only ever read.
        template <class Body> auto read(Body&& body) const -> std::invoke_result_t<Body&, Database&> {
            return std::invoke(body, *db_);
        }

    private:
        friend class DatabasePool;
        ReadSession() = default;

        const DatabasePool* pool_ = nullptr;
        std::unique_lock<std::mutex> writerLock_; // in-memory databases only
        std::unique_ptr<Database> reader_;        // on disk: the leased reader
        Database* db_ = nullptr;
        std::optional<Transaction> transaction_;
    };
    std::expected<std::unique_ptr<ReadSession>, SQLiteError> readSession() const;

    // Whether the file really runs in write-ahead-log mode (false for in-memory databases).
    bool isWriteAheadLog() const { return writeAheadLog_; }

private:
    struct ReaderLease {
        const DatabasePool* pool;
        std::unique_ptr<Database> db;
        ~ReaderLease() { pool->releaseReader(std::move(db)); }
    };

    DatabasePool() = default;
    void startCheckpoints();
    bool hasReaders() const { return options_.maxReaders > 0 && !path_.empty(); }
    std::expected<std::unique_ptr<Database>, SQLiteError> acquireReader() const;
    void releaseReader(std::unique_ptr<Database> db) const;

    template <class Body>
    static auto inTransaction(Database& db, Transaction::Kind kind, Body& body)
        -> std::invoke_result_t<Body&, Database&> {
        using Result = std::invoke_result_t<Body&, Database&>;
        auto transaction = Transaction::begin(db, kind);
        if (!transaction) {
            return Result(std::unexpect, std::move(transaction).error());
        }
        Result result = std::invoke(body, db);
        if (!result) {
            return result; // the transaction rolls back as it goes out of scope
        }
        if (auto committed = transaction->commit(); !committed) {
            return Result(std::unexpect, std::move(committed).error());
        }
        return result;
    }

    std::filesystem::path path_;
    Options options_;
    bool writeAheadLog_ = false;
    std::unique_ptr<Database> writer_;
    mutable std::mutex writerMutex_;

    mutable std::mutex readersMutex_;
    mutable std::condition_variable readerReturned_;
    mutable std::vector<std::unique_ptr<Database>> idleReaders_;
    mutable std::size_t openReaders_ = 0;

    std::unique_ptr<WalCheckpointer> checkpointer_;
};

} // namespace orvel
