#include "OrvelStore/DatabasePool.h"

#include "OrvelCore/Base/Log.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace orvel {
namespace {

const Logger storeLog("store");

// The history is its owner's alone. SQLite creates the log and shared-memory files with the
// database file's mode, so the database file is made owner-only before SQLite opens it; files
// an older version left wider are narrowed. Errors are left for SQLite's open to report.
void makeOwnerOnly(const std::filesystem::path& path) {
    constexpr mode_t ownerOnly = 0600;
    const std::string database = path.string();
    for (const std::string& file : {database, database + "-wal", database + "-shm"}) {
        const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (file == database ? O_CREAT : 0);
        const int fd = ::open(file.c_str(), flags, ownerOnly);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
            (info.st_mode & 077) != 0 && ::fchmod(fd, ownerOnly) != 0) {
            storeLog.error("could not make {} private: {}", file, errno);
        }
        ::close(fd);
    }
}

// The journal mode is stored in the file; setting it again is cheap and answers what it is. The
// statement is done with on return: a statement left open would hold the file's lock.
std::expected<std::string, SQLiteError> writeAheadLog(Database& db) {
    auto mode = db.prepare("PRAGMA journal_mode = WAL");
    if (!mode) {
        return std::unexpected(std::move(mode).error());
    }
    auto row = mode->step();
    if (!row) {
        return std::unexpected(std::move(row).error());
    }
    return *row ? std::string(mode->text(0)) : "?";
}

long long pageSize(Database& db) {
    constexpr long long sqliteDefault = 4096;
    auto size = db.prepare("PRAGMA page_size");
    if (!size) {
        return sqliteDefault;
    }
    const auto row = size->step();
    return row && *row ? size->int64(0) : sqliteDefault;
}

} // namespace

std::expected<std::unique_ptr<DatabasePool>, SQLiteError>
DatabasePool::open(const std::filesystem::path& path, const Options& options) {
    std::unique_ptr<DatabasePool> pool(new DatabasePool());
    pool->path_ = path;
    pool->options_ = options;

    makeOwnerOnly(path);
    Database::Options writerOptions;
    writerOptions.busyTimeout = options.busyTimeout;
    writerOptions.synchronousNormal = options.synchronousNormal;
    auto writer = Database::open(path, writerOptions);
    if (!writer) {
        return std::unexpected(std::move(writer).error());
    }
    auto mode = writeAheadLog(**writer);
    if (!mode) {
        return std::unexpected(std::move(mode).error());
    }
    pool->writeAheadLog_ = *mode == "wal";
    if (!pool->writeAheadLog_) {
        // Some file systems cannot share the log's memory; SQLite then keeps a rollback journal,
        // which still works, with readers and the writer taking turns.
        storeLog.notice("database runs without write-ahead log: {}", *mode);
    }
    pool->writer_ = std::move(*writer);
    if (pool->writeAheadLog_) {
        pool->startCheckpoints();
    }
    return pool;
}

void DatabasePool::startCheckpoints() {
    Database::Options checkpointOptions;
    checkpointOptions.busyTimeout = options_.busyTimeout;
    checkpointOptions.synchronousNormal = options_.synchronousNormal;
    auto checkpointer = WalCheckpointer::start(path_, checkpointOptions, *writer_, writerMutex_, options_.checkpoints);
    if (!checkpointer) {
        // SQLite's own checkpoint inside the commit still keeps the log in bounds.
        storeLog.error("checkpoints stay on the writer: {}", checkpointer.error().description());
        return;
    }
    checkpointer_ = std::move(*checkpointer);
    // The log starts over once copied; a file that one long run of writes made large is cut
    // back then instead of keeping its size on disk.
    const long long limit = static_cast<long long>(options_.checkpoints.checkpointPages) * pageSize(*writer_);
    if (auto limited = writer_->execute("PRAGMA journal_size_limit = " + std::to_string(limit)); !limited) {
        storeLog.error("journal size limit not set: {}", limited.error().description());
    }
}

std::expected<std::unique_ptr<DatabasePool>, SQLiteError> DatabasePool::inMemory() {
    std::unique_ptr<DatabasePool> pool(new DatabasePool());
    pool->options_.maxReaders = 0;
    Database::Options options;
    options.synchronousNormal = false;
    auto db = Database::openInMemory(options);
    if (!db) {
        return std::unexpected(std::move(db).error());
    }
    pool->writer_ = std::move(*db);
    return pool;
}

DatabasePool::~DatabasePool() {
    // Before the connections close: the last to close copies what is left of the log.
    checkpointer_.reset();
}

std::expected<std::unique_ptr<Database>, SQLiteError> DatabasePool::acquireReader() const {
    {
        std::unique_lock lock(readersMutex_);
        readerReturned_.wait(lock,
                             [&] { return !idleReaders_.empty() || openReaders_ < options_.maxReaders; });
        if (!idleReaders_.empty()) {
            auto db = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return db;
        }
        ++openReaders_;
    }
    Database::Options readerOptions;
    readerOptions.create = false;
    readerOptions.queryOnly = true;
    readerOptions.busyTimeout = options_.busyTimeout;
    readerOptions.synchronousNormal = options_.synchronousNormal;
    auto db = Database::open(path_, readerOptions);
    if (!db) {
        std::lock_guard lock(readersMutex_);
        --openReaders_;
        readerReturned_.notify_one();
    }
    return db;
}

std::expected<std::unique_ptr<DatabasePool::ReadSession>, SQLiteError> DatabasePool::readSession() const {
    std::unique_ptr<ReadSession> session(new ReadSession());
    session->pool_ = this;
    if (hasReaders()) {
        auto reader = acquireReader();
        if (!reader) {
            return std::unexpected(std::move(reader).error());
        }
        session->reader_ = std::move(*reader);
        session->db_ = session->reader_.get();
    } else {
        session->writerLock_ = std::unique_lock(writerMutex_);
        session->db_ = writer_.get();
    }
    auto transaction = Transaction::begin(*session->db_, Transaction::Kind::deferred);
    if (!transaction) {
        return std::unexpected(std::move(transaction).error());
    }
    session->transaction_.emplace(std::move(*transaction));
    // A deferred transaction takes its snapshot at the first read; one read now pins it, so
    // every later body sees the state of this moment.
    auto first = session->db_->cached("SELECT 1 FROM sqlite_schema LIMIT 1");
    if (!first) {
        return std::unexpected(std::move(first).error());
    }
    if (auto stepped = (*first)->step(); !stepped) {
        return std::unexpected(std::move(stepped).error());
    }
    return session;
}

DatabasePool::ReadSession::~ReadSession() {
    // The transaction ends on its connection before the connection goes back to the pool.
    transaction_.reset();
    if (reader_) {
        pool_->releaseReader(std::move(reader_));
    }
}

std::expected<std::unique_ptr<WriteScope>, SQLiteError> DatabasePool::writeScope() {
    std::unique_ptr<WriteScope> scope(new WriteScope(*this));
    scope->writerLock_ = std::unique_lock(writerMutex_);
    auto transaction = Transaction::begin(*writer_, Transaction::Kind::immediate);
    if (!transaction) {
        return std::unexpected(std::move(transaction).error());
    }
    scope->transaction_.emplace(std::move(*transaction));
    scopeThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return scope;
}

WriteScope::WriteScope(DatabasePool& pool) : pool_(pool) {}

WriteScope::~WriteScope() {
    end();
}

std::expected<void, SQLiteError> WriteScope::commit() {
    if (!transaction_) {
        return std::unexpected(SQLiteError::fromCode(SQLITE_MISUSE, "the write scope has ended"));
    }
    auto committed = transaction_->commit();
    end();
    return committed;
}

void WriteScope::end() {
    transaction_.reset(); // rolls back what was not committed
    if (writerLock_.owns_lock()) {
        pool_.scopeThread_.store(std::thread::id(), std::memory_order_relaxed);
        writerLock_.unlock();
    }
}

void DatabasePool::releaseReader(std::unique_ptr<Database> db) const {
    if (!db) {
        return;
    }
    {
        std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(std::move(db));
    }
    readerReturned_.notify_one();
}

} // namespace orvel
