#pragma once

#include "OrvelCore/Base/Url.h"
#include "OrvelTransfer/ImportError.h"
#include "OrvelTransfer/TransferError.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace orvel {

// Read access to another application's SQLite database through a private snapshot: the file and
// its "-wal" and "-shm" companions are copied into an "orvel-import-<UUID>" folder (mode 0700)
// and only the copy is opened, as untrusted input (defensive mode, no trusted schema, no memory
// mapping, a time limit on every statement). Used from one thread.
class ForeignDatabase {
public:
    // Any single prepare or step running longer than this is interrupted.
    static constexpr std::chrono::milliseconds defaultTimeLimit{30'000};

    struct Options {
        std::filesystem::path temporaryFolder; // empty: the user's temporary folder
        std::chrono::milliseconds timeLimit = defaultTimeLimit;
    };

    // The time limit, shared with the statements (which may outlive the database object).
    struct Watchdog;

    // One compiled statement; finalized when released. The readers bind and read columns on
    // stmt() with the SQLite interface directly.
    class Statement {
    public:
        Statement(sqlite3_stmt* stmt, sqlite3* db, std::shared_ptr<Watchdog> watchdog);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        sqlite3_stmt* stmt() const { return stmt_; }
        // True for a row, false when done; unsupportedSchema on any failure.
        std::expected<bool, ImportError> step();

    private:
        sqlite3_stmt* stmt_;
        sqlite3* db_;
        std::shared_ptr<Watchdog> watchdog_;
    };

    // fileNotFound or permissionDenied (naming the database), unsupportedSchema, or the file
    // system's error when the snapshot folder cannot be made. A failure leaves no folder.
    static std::expected<std::unique_ptr<ForeignDatabase>, TransferError> open(const std::filesystem::path& database,
                                                                              const Options& options);
    static std::expected<std::unique_ptr<ForeignDatabase>, TransferError> open(const std::filesystem::path& database) {
        return open(database, Options{});
    }

    ~ForeignDatabase(); // closes the connection and deletes the snapshot folder
    ForeignDatabase(const ForeignDatabase&) = delete;
    ForeignDatabase& operator=(const ForeignDatabase&) = delete;

    std::expected<std::unique_ptr<Statement>, ImportError> prepare(std::string_view sql);
    // The table's column names in upper case; empty for a missing table, and for a name with
    // anything but letters, digits and "_" (no SQL is run for it).
    std::expected<std::set<std::string>, ImportError> columns(std::string_view table);

    sqlite3* handle() const { return handle_; }
    const Url& originalURL() const { return originalURL_; }
    const std::filesystem::path& snapshotDirectory() const { return snapshotDirectory_; }

private:
    ForeignDatabase(sqlite3* handle, Url originalURL, std::filesystem::path snapshotDirectory,
                    std::shared_ptr<Watchdog> watchdog);

    sqlite3* handle_;
    Url originalURL_;
    std::filesystem::path snapshotDirectory_;
    std::shared_ptr<Watchdog> watchdog_;
};

} // namespace orvel
