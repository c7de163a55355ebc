#include "OrvelStore/WalCheckpointer.h"

#include "OrvelCore/Base/Log.h"

#include <sqlite3.h>

#include <chrono>

namespace orvel {
namespace {

const Logger storeLog("store");

} // namespace

std::expected<std::unique_ptr<WalCheckpointer>, SQLiteError>
WalCheckpointer::start(const std::filesystem::path& path, const Database::Options& options, Database& writer,
                       std::mutex& writerMutex, Limits limits) {
    Database::Options own = options;
    own.create = false;
    auto db = Database::open(path, own);
    if (!db) {
        return std::unexpected(std::move(db).error());
    }
    std::unique_ptr<WalCheckpointer> checkpointer(
        new WalCheckpointer(std::move(*db), writer, writerMutex, limits));
    sqlite3_wal_hook(writer.handle(), &WalCheckpointer::committed, checkpointer.get());
    return checkpointer;
}

WalCheckpointer::WalCheckpointer(std::unique_ptr<Database> db, Database& writer, std::mutex& writerMutex,
                                 Limits limits)
    : db_(std::move(db)), writer_(writer), writerMutex_(writerMutex), limits_(limits),
      thread_([this] { run(); }) {}

WalCheckpointer::~WalCheckpointer() {
    {
        const std::lock_guard writing(writerMutex_);
        sqlite3_wal_hook(writer_.handle(), nullptr, nullptr);
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// Runs on the writer's thread after each commit, while it holds the pool's write lock.
int WalCheckpointer::committed(void* self, ::sqlite3* db, const char*, int pages) {
    auto& checkpointer = *static_cast<WalCheckpointer*>(self);
    if (pages < checkpointer.limits_.checkpointPages) {
        return SQLITE_OK;
    }
    std::unique_lock lock(checkpointer.mutex_);
    if (pages >= checkpointer.limits_.catchUpPages) {
        // The writer copies the rest itself at the first commit that finds the thread done with
        // its last checkpoint (not asked again, it stops); it waits for it only once the log is
        // twice the size.
        if (checkpointer.running_ && pages < 2 * checkpointer.limits_.catchUpPages) {
            return SQLITE_OK;
        }
        checkpointer.idle_.wait(lock, [&] { return !checkpointer.running_; });
        checkpointer.running_ = true;
        checkpointer.wanted_ = false;
        lock.unlock();
        // No commit can come in between: the log is copied whole.
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            storeLog.error("checkpoint failed: {}", SQLiteError::from(db, rc).description());
        }
        lock.lock();
        checkpointer.running_ = false;
        lock.unlock();
        checkpointer.idle_.notify_all();
        return SQLITE_OK;
    }
    checkpointer.wanted_ = true;
    lock.unlock();
    checkpointer.wake_.notify_one();
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || (wanted_ && !running_); });
            if (stopping_) {
                return;
            }
            wanted_ = false;
            running_ = true;
        }
        (void)checkpoint();
        {
            const std::lock_guard lock(mutex_);
            running_ = false;
        }
        idle_.notify_all();
    }
}

void WalCheckpointer::checkpoint() {
    // A checkpoint that starts while a commit updates the log's index is turned away; it is
    // tried again at once (the update takes microseconds), and again at the next commit.
    constexpr int attempts = 3;
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < attempts && rc == SQLITE_BUSY; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        rc = SQLITE_OK;
        if (!reading_) {
            // A connection finds the log at its first read, and a checkpoint before one copies
            // nothing. Not at start: a new file is still being set up by the writer then.
            auto first = db_->prepare("SELECT 1 FROM sqlite_schema LIMIT 1");
            const auto stepped = first ? first->step() : std::expected<bool, SQLiteError>(std::unexpect, first.error());
            rc = stepped ? SQLITE_OK : stepped.error().code;
            reading_ = stepped.has_value();
        }
        if (rc == SQLITE_OK) {
            rc = sqlite3_wal_checkpoint_v2(db_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
    }
    // Said once per spell of failures.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && !failing_) {
        storeLog.error("checkpoint failed: {}", SQLiteError::from(db_->handle(), rc).description());
    }
    failing_ = rc != SQLITE_OK;
}

} // namespace orvel
