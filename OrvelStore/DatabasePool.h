#pragma once

#include "OrvelStore/Database.h"
#include "OrvelStore/SQLiteError.h"
#include "OrvelStore/Transaction.h"
#include "OrvelStore/WalCheckpointer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel {

class DatabasePool;

// One write transaction kept open on the pool's writer across many write() calls of the thread
// that opened it, so that many small writes reach the file (and the full-text index) in one
// commit. Each write() in it runs in a savepoint: a failing body undoes only its own changes and
// the scope goes on. read() on that thread runs on the writer as well and sees the scope's
// changes. Every other thread's write waits for the scope to end: keep it short.
class WriteScope {
public:
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    // Rolls back unless committed.
    ~WriteScope();

    // On failure everything the scope wrote is rolled back. Ends the scope either way.
    std::expected<void, SQLiteError> commit();

private:
    friend class DatabasePool;
    explicit WriteScope(DatabasePool& pool);
    void end();

    DatabasePool& pool_;
    std::unique_lock<std::mutex> writerLock_;
    std::optional<Transaction> transaction_;
};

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
        if (ownsWriteScope()) {
            return inSavepoint(*writer_, body);
        }
        std::lock_guard lock(writerMutex_);
        return inTransaction(*writer_, Transaction::Kind::immediate, body);
    }

    template <class Body> auto read(Body&& body) const -> std::invoke_result_t<Body&, Database&> {
        using Result = std::invoke_result_t<Body&, Database&>;
        if (ownsWriteScope()) {
            return std::invoke(body, *writer_); // a reader would not see the scope's own rows
        }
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

    // Waits for the writer and opens a write scope on it for the calling thread. Not from inside
    // a body or another scope of this pool.
    std::expected<std::unique_ptr<WriteScope>, SQLiteError> writeScope();
    // Whether the calling thread holds this pool's write scope.
    bool ownsWriteScope() const { return scopeThread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // Whether the file really runs in write-ahead-log mode (false for in-memory databases).
    bool isWriteAheadLog() const { return writeAheadLog_; }

private:
    friend class WriteScope;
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

    // A body inside the scope's transaction, undone alone when it fails.
    template <class Body>
    static auto inSavepoint(Database& db, Body& body) -> std::invoke_result_t<Body&, Database&> {
        using Result = std::invoke_result_t<Body&, Database&>;
        auto savepoint = Savepoint::begin(db);
        if (!savepoint) {
            return Result(std::unexpect, std::move(savepoint).error());
        }
        Result result = std::invoke(body, db);
        if (!result) {
            return result; // rolled back to the savepoint as it goes out of scope
        }
        if (auto released = savepoint->release(); !released) {
            return Result(std::unexpect, std::move(released).error());
        }
        return result;
    }

    std::filesystem::path path_;
    Options options_;
    bool writeAheadLog_ = false;
    std::unique_ptr<Database> writer_;
    mutable std::mutex writerMutex_;
    std::atomic<std::thread::id> scopeThread_; // the write scope's thread; none without a scope

    mutable std::mutex readersMutex_;
    mutable std::condition_variable readerReturned_;
    mutable std::vector<std::unique_ptr<Database>> idleReaders_;
    mutable std::size_t openReaders_ = 0;

    std::unique_ptr<WalCheckpointer> checkpointer_;
};

} // namespace orvel
