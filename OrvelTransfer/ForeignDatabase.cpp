/*
 * Copies a SQLite database and its companions into a private folder and runs queries on the copy
 * alone. open() makes the folder, copies the files and opens the connection, then hands all of it
 * to one object whose destructor cleans up. prepare() compiles a statement and step() advances it;
 * both first restart the deadline of a watchdog shared by the database object and its statements.
 * SQLite's own failures reach the caller as unsupportedSchema.
 */
#include "OrvelTransfer/ForeignDatabase.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/OutsideFile.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelTransfer/PermissionError.h"
#include "OrvelTransfer/ScratchDirectory.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace orvel {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The connection's progress handler holds a plain pointer to this object, so it must live as long
// as the connection. Statements share its ownership because they can keep the connection alive
// after the database object is gone.
struct ForeignDatabase::Watchdog {
    std::chrono::milliseconds limit;
    SteadyClock::time_point deadline;

    // The limit covers one prepare or step, not a whole query: time the caller spends between two
    // rows doesn't count.
    void restart() { deadline = SteadyClock::now() + limit; }

    // SQLite's progress handler: a non-zero answer interrupts the running statement.
    static int check(void* self) { return SteadyClock::now() > static_cast<Watchdog*>(self)->deadline ? 1 : 0; }
};

namespace {

// Opcodes between two looks at the clock.
constexpr int progressInterval = 1000;

std::string notADatabase(const fs::path& database) {
    return database.filename().string() + " isn't a readable SQLite database.";
}

// Why a copy failed: an errno, or a source that is not a regular file.
struct CopyFailure {
    int error = 0;
    bool notRegular = false;
};

// Opens a source without blocking (a FIFO would hang the copy) and accepts regular files only
// (a device such as /dev/zero would fill the disk).
std::expected<FileDescriptor, CopyFailure> openSource(const fs::path& path) {
    auto fd = OutsideFile::open(path, std::numeric_limits<std::uint64_t>::max());
    // Kept apart so that open() can report the database as unreadable rather than as not found.
    if (!fd && fd.error().reason == OutsideFile::Refusal::Reason::notRegular)
        return std::unexpected(CopyFailure{EINVAL, true});
    if (!fd)
        return std::unexpected(CopyFailure{fd.error().error});
    return std::move(*fd);
}

std::expected<void, CopyFailure> copyInto(int source, const fs::path& target) {
    // O_EXCL and O_NOFOLLOW refuse a name that already exists, links included; mode 0600 keeps the
    // copied history private to the user.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isOpen())
        return std::unexpected(CopyFailure{errno});
    bool kernelCopy = true;
    Bytes buffer;
    for (;;) {
        if (kernelCopy) {
            // Null offsets make the call use and advance both descriptors' own positions. It may
            // copy less than the 1 GiB asked for, so the loop runs until it returns 0, the end of
            // the source.
            const ssize_t copied = ::copy_file_range(source, nullptr, out.get(), nullptr, 1 << 30, 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                return std::unexpected(CopyFailure{errno});
            // The read loop carries on from the positions already reached, so a fallback after
            // part of the file neither repeats nor skips bytes.
            kernelCopy = false; // another file system or kernel: copy by hand
            buffer.resize(1 << 20);
        }
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(CopyFailure{errno});
        if (got == 0)
            break;
        if (auto error = AtomicFile::writeAll(out.get(), ByteView(buffer.data(), static_cast<std::size_t>(got))))
            return std::unexpected(CopyFailure{error.value()});
    }
    // Closed explicitly because some file systems report a failed write only at close; the copy
    // must not count as complete then.
    if (auto error = out.close())
        return std::unexpected(CopyFailure{error.value()});
    return {};
}

// Opens the copy with the given mode as untrusted input; nullptr when it does not count as open.
sqlite3* openCopy(const fs::path& copy, int mode, ForeignDatabase::Watchdog* watchdog) {
    sqlite3* db = nullptr;
    // One thread uses the connection: no lock around every call (a dozen per row read).
    if (sqlite3_open_v2(copy.c_str(), &db, mode | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        !db) {
        // SQLite usually supplies a handle even when opening fails, and it has to be released;
        // closing a null one does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    int ignored = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_progress_handler(db, progressInterval, &ForeignDatabase::Watchdog::check, watchdog);
    // A new watchdog's deadline is the clock's epoch, long past, so without this the first check
    // would interrupt the statements below.
    watchdog->restart();
    // Opening alone doesn't read the file. Counting the schema's rows forces that, so a file that
    // is no database fails here and not at the caller's first query.
    if (sqlite3_exec(db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// Letters of any script and decimal digits pass: "Größe" is accepted, while a space, quote or
// parenthesis is not.
bool isTableNameCharacter(char32_t c) {
    return c == '_' || (U_MASK(u_charType(static_cast<UChar32>(c))) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

} // namespace

ForeignDatabase::Statement::Statement(sqlite3_stmt* stmt, sqlite3* db, std::shared_ptr<Watchdog> watchdog)
    : stmt_(stmt), db_(db), watchdog_(std::move(watchdog)) {}

// Finalizing the last statement also completes a close that the database object's destructor had
// to defer.
ForeignDatabase::Statement::~Statement() { sqlite3_finalize(stmt_); }

// A statement stopped by the watchdog takes the failure path too, with SQLite's interruption
// message in the text.
std::expected<bool, ImportError> ForeignDatabase::Statement::step() {
    watchdog_->restart();
    const int status = sqlite3_step(stmt_);
    if (status == SQLITE_ROW)
        return true;
    if (status == SQLITE_DONE)
        return false;
    return std::unexpected(
        ImportError::unsupportedSchema("Reading the database failed (" + std::string(sqlite3_errmsg(db_)) + ")."));
}

ForeignDatabase::ForeignDatabase(sqlite3* handle, Url originalURL, fs::path snapshotDirectory,
                                 std::shared_ptr<Watchdog> watchdog)
    : handle_(handle), originalURL_(std::move(originalURL)), snapshotDirectory_(std::move(snapshotDirectory)),
      watchdog_(std::move(watchdog)) {}

ForeignDatabase::~ForeignDatabase() {
    // A deferred close: statements still held keep the connection until they are finalized.
    sqlite3_close_v2(handle_);
    // The error-code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    fs::remove_all(snapshotDirectory_, ignored);
}

std::expected<std::unique_ptr<ForeignDatabase>, TransferError> ForeignDatabase::open(const fs::path& database,
                                                                                     const Options& options) {
    const fs::path absolute = fs::absolute(database);
    const Url url = Url::fileUrl(absolute.string());
    // Names the main database even when a companion failed, since that is the file the user chose.
    const auto copyFailed = [&](const CopyFailure& failure) -> TransferError {
        if (isPermissionError(std::error_code(failure.error, std::generic_category())))
            return ImportError::permissionDenied(url);
        return ImportError::fileNotFound(url);
    };

    // Opening is the test for existence and readability, without a gap between test and use.
    auto source = openSource(absolute);
    if (!source) {
        if (source.error().notRegular)
            return std::unexpected(ImportError::unsupportedSchema(notADatabase(absolute)));
        return std::unexpected(copyFailed(source.error()));
    }

    const fs::path temporary = options.temporaryFolder.empty() ? temporaryDirectory() : options.temporaryFolder;
    removeStaleTransferFolders(temporary, Date::now());
    auto folder = makePrivateFolder(temporary, std::string(snapshotFolderPrefix) + Uuid::random().uuidString());
    if (!folder)
        return std::unexpected(folder.error());
    // Once the folder exists, each failure must return through here so that it is removed; after
    // construction the destructor takes over.
    const auto fail = [&](TransferError error) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
        return std::unexpected(std::move(error));
    };

    // The name is kept because SQLite finds companions by it: "history.db" is paired with
    // "history.db-wal" in the same folder.
    const fs::path copy = *folder / absolute.filename();
    if (auto copied = copyInto(source->get(), copy); !copied)
        return fail(copyFailed(copied.error()));
    // Committed changes may still be only in the "-wal", so a copy without it could miss the
    // newest rows.
    for (std::string_view suffix : {"-wal", "-shm"}) {
        const fs::path companion = absolute.string() + std::string(suffix);
        auto companionSource = openSource(companion);
        // A missing companion is normal and skipped; any other error fails the import, as the
        // snapshot might be incomplete.
        if (!companionSource && companionSource.error().error == ENOENT)
            continue;
        if (!companionSource)
            return fail(copyFailed(companionSource.error()));
        if (auto copied = copyInto(companionSource->get(), copy.string() + std::string(suffix)); !copied)
            return fail(copyFailed(copied.error()));
    }

    auto watchdog = std::make_shared<Watchdog>(Watchdog{options.timeLimit, {}});
    sqlite3* db = openCopy(copy, SQLITE_OPEN_READONLY, watchdog.get());
    // Read-only cannot use a "-wal" without its "-shm"; the private copy may be written.
    if (!db)
        db = openCopy(copy, SQLITE_OPEN_READWRITE, watchdog.get());
    if (!db)
        return fail(ImportError::unsupportedSchema(notADatabase(absolute)));
    // The constructor is private, out of make_unique's reach. Moving the shared pointer leaves the
    // watchdog at the address the progress handler holds.
    return std::unique_ptr<ForeignDatabase>(new ForeignDatabase(db, url, *folder, std::move(watchdog)));
}

std::expected<std::unique_ptr<ForeignDatabase::Statement>, ImportError> ForeignDatabase::prepare(std::string_view sql) {
    watchdog_->restart();
    sqlite3_stmt* stmt = nullptr;
    // A string_view need not end in a zero byte, which the length -1 below relies on.
    const std::string text(sql);
    // Empty or comment-only SQL returns SQLITE_OK with no statement, hence the second test.
    if (sqlite3_prepare_v2(handle_, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return std::unexpected(
            ImportError::unsupportedSchema("Unexpected database layout (" + std::string(sqlite3_errmsg(handle_)) + ")."));
    }
    return std::make_unique<Statement>(stmt, handle_, watchdog_);
}

std::expected<std::set<std::string>, ImportError> ForeignDatabase::columns(std::string_view table) {
    // The name is spliced into the statement, so only plain names get that far.
    bool plain = Text::isValidUtf8(table);
    // Walks whole code points, so a letter of several bytes is judged once; "clip items" stops at
    // the space and yields an empty set.
    for (std::size_t at = 0; plain && at < table.size();) {
        const auto decoded = Text::decodeCodePoint(table, at);
        plain = isTableNameCharacter(decoded.codePoint);
        at += decoded.length;
    }
    if (!plain)
        return std::set<std::string>{};
    auto statement = prepare("PRAGMA table_info(" + std::string(table) + ")");
    if (!statement)
        return std::unexpected(statement.error());
    std::set<std::string> names;
    for (;;) {
        auto row = (*statement)->step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return names;
        // Column 1 of table_info is the column's name. It is stored in upper case, so callers must
        // look for "TITLE" even if the table declares "title".
        if (const auto* name = sqlite3_column_text((*statement)->stmt(), 1))
            names.insert(Text::uppercased(reinterpret_cast<const char*>(name)));
    }
}

} // namespace orvel
