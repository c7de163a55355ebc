#pragma once

#include "OrvelStore/Database.h"
#include "OrvelStore/SQLiteError.h"

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace orvel {

// Copies the write-ahead log back into the database file on a connection and a thread of its
// own. SQLite's own checkpoint runs inside the commit that fills the log, and a checkpoint syncs
// the file to disk: one in every few dozen commits of a long import waited for the disk, for
// hundreds of milliseconds when the disk was busy. Here the writer's commit only asks for one.
//
// A checkpoint copies only what was committed when it began, and the writer starts the log over
// only once all of it is copied: while commits never pause (an import) the log would grow for as
// long as the writes go on. Once it reaches `catchUpPages` the writer copies the rest itself,
// after a commit that finds the thread idle (the bulk is copied by then), and its next commit
// starts the log from the beginning.
class WalCheckpointer {
public:
    struct Limits {
        int checkpointPages = 1000; // SQLite's own default
        int catchUpPages = 16'000;
    };

    // Takes over `writer`'s commit hook (and with it SQLite's checkpoint inside the commit).
    // Every write transaction on `writer` runs under `writerMutex`.
    static std::expected<std::unique_ptr<WalCheckpointer>, SQLiteError>
    start(const std::filesystem::path& path, const Database::Options& options, Database& writer,
          std::mutex& writerMutex, Limits limits);

    // Gives the writer its hook back and waits for a checkpoint that runs. The last connection
    // to close copies the rest.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

private:
    WalCheckpointer(std::unique_ptr<Database> db, Database& writer, std::mutex& writerMutex, Limits limits);
    static int committed(void* self, ::sqlite3*, const char*, int pages);
    void run();
    // One passive checkpoint on the thread's connection.
    void checkpoint();

    std::unique_ptr<Database> db_;
    Database& writer_;
    std::mutex& writerMutex_;
    Limits limits_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool wanted_ = false;
    bool running_ = false;
    bool stopping_ = false;
    bool failing_ = false;
    bool reading_ = false;
    std::thread thread_;
};

} // namespace orvel
