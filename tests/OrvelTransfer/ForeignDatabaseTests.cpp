/*
 * Checks how another program's SQLite database is opened through a private snapshot, and how the
 * folders that hold such copies are made and removed. A helper keeps a database open in WAL mode
 * as the other program would; the tests open it through ForeignDatabase, run statements on the
 * copy and compare the original folder before and after. Destroying the ForeignDatabase removes
 * its snapshot, so each test resets it before looking for leftovers. The last tests cover the
 * scratch folders: their names, modes and the clearing of stale ones by age, kind and owner.
 */
#include "OrvelCore/Base/Uuid.h"
#include "OrvelTransfer/ForeignDatabase.h"
#include "OrvelTransfer/ScratchDirectory.h"

#include "TransferTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Another application's database, held open so its newest rows stay only in the "-wal" file.
class OtherAppDatabase {
public:
    // The order of the statements decides where the data ends up. The table is created and moved
    // into the main file by the checkpoint, which also empties the log; the rows inserted
    // afterwards stay in the log. A reader that ignores the log therefore finds the table with 0
    // rows.
    explicit OtherAppDatabase(const fs::path& file, int rows) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("open failed");
        exec("PRAGMA journal_mode = WAL");
        // Switches off the automatic checkpoint, which could otherwise move rows into the main
        // file once the log has grown enough.
        exec("PRAGMA wal_autocheckpoint = 0");
        // The column name is quoted because WHEN is an SQL keyword.
        exec("CREATE TABLE history (id INTEGER PRIMARY KEY, item_Text TEXT, \"when\" REAL)");
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        for (int i = 0; i < rows; ++i)
            exec("INSERT INTO history (item_Text, \"when\") VALUES ('row " + std::to_string(i) + "', 1.5)");
    }
    // Closing the last connection folds the log into the main file and deletes it, so the object
    // has to stay alive for as long as a test needs the log.
    ~OtherAppDatabase() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
};

std::int64_t count(ForeignDatabase& db, std::string_view sql = "SELECT count(*) FROM history") {
    auto statement = db.prepare(sql);
    if (!statement || !(*statement)->step().value_or(false))
        return -1;
    return sqlite3_column_int64((*statement)->stmt(), 0);
}

std::vector<fs::path> snapshotsIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(snapshotFolderPrefix))
            out.push_back(entry.path());
    return out;
}

// The temporary folder is declared first because the two paths are built from it and members are
// initialised in order of declaration. Snapshots go to a folder beside the application's, so that
// comparing the application's folder shows only what happened to the original.
struct Fixture {
    TempFolder temp;
    fs::path app = temp / "app";
    fs::path tmp = temp / "tmp";
    Fixture() {
        fs::create_directories(app);
        fs::create_directories(tmp);
    }
    ForeignDatabase::Options options() const { return {tmp, ForeignDatabase::defaultTimeLimit}; }
};

TEST(ForeignDatabase, SnapshotSeesWalOnlyRowsAndLeavesTheOriginalAlone) {
    Fixture f;
    OtherAppDatabase other(f.app / "History.sqlite", 25);
    // Together with the size check this makes sure that the rows really are in the log; otherwise
    // the count below would prove nothing.
    ASSERT_TRUE(fs::exists(f.app / "History.sqlite-wal"));
    ASSERT_GT(fs::file_size(f.app / "History.sqlite-wal"), 0u);
    const auto before = test::tree(f.app);

    auto db = ForeignDatabase::open(f.app / "History.sqlite", f.options());
    ASSERT_TRUE(db) << description(db.error());
    EXPECT_EQ(count(**db), 25) << "rows only in the -wal are seen";
    const fs::path snapshot = (*db)->snapshotDirectory();
    EXPECT_EQ(snapshot.parent_path(), f.tmp);
    // What follows the prefix has to parse as a UUID, so two snapshots do not compete for one
    // name.
    EXPECT_TRUE(Uuid::fromString(snapshot.filename().string().substr(snapshotFolderPrefix.size())));
    EXPECT_EQ(test::permissions(snapshot), 0700);
    EXPECT_EQ((*db)->originalURL().filePath(), (f.app / "History.sqlite").string());
    // Column names come back in upper case, so callers can look them up whatever case the other
    // program used.
    EXPECT_EQ((*db)->columns("history"), (std::set<std::string>{"ID", "ITEM_TEXT", "WHEN"}));

    // Untrusted input: defensive, no trusted schema, no memory mapping.
    int value = -1;
    // Passing -1 leaves the setting as it is and only writes its current value to the last
    // argument.
    sqlite3_db_config((*db)->handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &value);
    EXPECT_EQ(value, 1);
    sqlite3_db_config((*db)->handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(count(**db, "PRAGMA mmap_size"), 0);

    // The snapshot lasts as long as the database object, so it is destroyed here, before the
    // checks for leftovers; the other program's connection stays open throughout.
    db->reset();
    EXPECT_FALSE(fs::exists(snapshot));
    EXPECT_EQ(test::tree(f.app), before) << "original and companions byte-identical, nothing new beside them";
    EXPECT_TRUE(snapshotsIn(f.tmp).empty());
}

TEST(ForeignDatabase, WalWithoutShmOpensThePrivateCopyForWriting) {
    Fixture f;
    fs::create_directories(f.temp / "live");
    {
        // The copies are taken while this connection is open, since closing it would remove the
        // log. The -shm file is left out on purpose: SQLite has to rebuild that index before it
        // can read the log, and this needs a connection that may write.
        OtherAppDatabase other(f.temp / "live" / "History.sqlite", 7);
        fs::copy_file(f.temp / "live" / "History.sqlite", f.app / "History.sqlite");
        fs::copy_file(f.temp / "live" / "History.sqlite-wal", f.app / "History.sqlite-wal");
    }
    const auto before = test::tree(f.app);
    auto db = ForeignDatabase::open(f.app / "History.sqlite", f.options());
    ASSERT_TRUE(db) << description(db.error());
    // The copied main file has the table but no rows, so all 7 come from the log.
    EXPECT_EQ(count(**db), 7);
    db->reset();
    EXPECT_EQ(test::tree(f.app), before);
}

TEST(ForeignDatabase, FailuresNameTheDatabaseAndLeaveNoSnapshot) {
    Fixture f;
    OtherAppDatabase other(f.app / "History.sqlite", 1);
    test::writeFile(f.app / "notes.txt", std::string_view("just some text, long enough to not be a header"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((f.app / "pipe.sqlite").c_str(), 0600), 0);
    fs::create_directories(f.temp / "fifo-wal");
    // Only the main file is copied, which leaves the companion's name free for a FIFO here and for
    // a folder further down.
    fs::copy_file(f.app / "History.sqlite", f.temp / "fifo-wal" / "History.sqlite");
    ASSERT_EQ(::mkfifo((f.temp / "fifo-wal" / "History.sqlite-wal").c_str(), 0600), 0);
    fs::create_directories(f.temp / "dir-shm");
    fs::copy_file(f.app / "History.sqlite", f.temp / "dir-shm" / "History.sqlite");
    fs::create_directories(f.temp / "dir-shm" / "History.sqlite-shm");

    const auto url = [](const fs::path& p) { return Url::fileUrl(p.string()); };
    struct Case { std::string_view name; fs::path file; TransferError error; };
    // A bad main file is reported as an unreadable database, a bad companion as a file not found.
    // Both name the main database, never the companion, because that is the file the user picked.
    const Case cases[] = {
        {"missing", f.app / "Missing.sqlite", ImportError::fileNotFound(url(f.app / "Missing.sqlite"))},
        {"not a database", f.app / "notes.txt",
         ImportError::unsupportedSchema("notes.txt isn't a readable SQLite database.")},
        {"a FIFO fails at once", f.app / "pipe.sqlite",
         ImportError::unsupportedSchema("pipe.sqlite isn't a readable SQLite database.")},
        {"a FIFO companion", f.temp / "fifo-wal" / "History.sqlite",
         ImportError::fileNotFound(url(f.temp / "fifo-wal" / "History.sqlite"))},
        {"a folder as companion", f.temp / "dir-shm" / "History.sqlite",
         ImportError::fileNotFound(url(f.temp / "dir-shm" / "History.sqlite"))},
    };
    for (const auto& c : cases) {
        const auto db = ForeignDatabase::open(c.file, f.options());
        ASSERT_FALSE(db) << c.name;
        EXPECT_EQ(db.error(), c.error) << c.name << ": " << description(db.error());
        EXPECT_TRUE(snapshotsIn(f.tmp).empty()) << c.name;
    }

    // The snapshot folder cannot be made: the file system's error, unchanged.
    const auto noFolder = ForeignDatabase::open(f.app / "History.sqlite", {f.temp / "nowhere", ForeignDatabase::defaultTimeLimit});
    ASSERT_FALSE(noFolder);
    ASSERT_TRUE(std::holds_alternative<FileError>(noFolder.error()));
    EXPECT_EQ(std::get<FileError>(noFolder.error()).code, std::errc::no_such_file_or_directory);
}

TEST(ForeignDatabase, UnreadableFilesArePermissionDenied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";
    Fixture f;
    OtherAppDatabase other(f.app / "History.sqlite", 1);
    fs::create_directories(f.temp / "locked-wal");
    fs::copy_file(f.app / "History.sqlite", f.temp / "locked-wal" / "History.sqlite");
    fs::copy_file(f.app / "History.sqlite-wal", f.temp / "locked-wal" / "History.sqlite-wal");
    // Here the main file can be read and only its log cannot. Opening it without the log would
    // silently lose the newest rows, so this has to fail as well, again under the main file's
    // name.
    fs::permissions(f.temp / "locked-wal" / "History.sqlite-wal", fs::perms::none);
    fs::copy_file(f.app / "History.sqlite", f.temp / "locked.sqlite");
    fs::permissions(f.temp / "locked.sqlite", fs::perms::none);

    for (const fs::path& file : {f.temp / "locked.sqlite", f.temp / "locked-wal" / "History.sqlite"}) {
        const auto db = ForeignDatabase::open(file, f.options());
        ASSERT_FALSE(db) << file;
        EXPECT_EQ(db.error(), TransferError(ImportError::permissionDenied(Url::fileUrl(file.string())))) << file;
        EXPECT_TRUE(snapshotsIn(f.tmp).empty());
    }
}

TEST(ForeignDatabase, StatementsReportLayoutAndReadingFailures) {
    Fixture f;
    OtherAppDatabase other(f.app / "History.sqlite", 3);
    auto db = ForeignDatabase::open(f.app / "History.sqlite", f.options());
    ASSERT_TRUE(db);

    // A column that does not exist is noticed while the statement is prepared and counts as an
    // unexpected layout; errors that appear while stepping are reported as failed reading.
    const auto missing = (*db)->prepare("SELECT missing_column FROM history");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ImportError::Case::unsupportedSchema);
    EXPECT_EQ(missing.error().errorDescription(), "Unexpected database layout (no such column: missing_column).");

    // The smallest 64-bit integer has no positive counterpart, so abs fails when the statement
    // runs, not when it is prepared. It is written as a subtraction because 9223372036854775808
    // does not fit an integer and SQLite would read it as a floating-point number.
    auto overflow = (*db)->prepare("SELECT abs(-9223372036854775807 - 1)");
    ASSERT_TRUE(overflow);
    EXPECT_EQ((*overflow)->step().error().errorDescription(), "Reading the database failed (integer overflow).");

    // Names that are not plain identifiers give an empty set, even the quoted form that SQL would
    // accept. An unknown table gives the same result, so an empty set does not tell the two apart.
    for (std::string_view name : {"history x", "history;", "h'", "\"history\"", "history)--"})
        EXPECT_EQ((*db)->columns(name), std::set<std::string>{}) << name;
    EXPECT_EQ((*db)->columns("no_such_table"), std::set<std::string>{});

    // A statement may outlive its database: the connection closes when the statement goes.
    auto kept = (*db)->prepare("SELECT item_Text FROM history ORDER BY id");
    ASSERT_TRUE(kept);
    const fs::path snapshot = (*db)->snapshotDirectory();
    db->reset();
    EXPECT_FALSE(fs::exists(snapshot));
    // The row can still be read although the folder is gone, since a file removed on POSIX keeps
    // its content for those who have it open.
    EXPECT_EQ((*kept)->step(), true);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text((*kept)->stmt(), 0)), "row 0");
}

TEST(ForeignDatabase, LongRunningStatementsAreInterrupted) {
    Fixture f;
    OtherAppDatabase other(f.app / "History.sqlite", 1);
    auto db = ForeignDatabase::open(f.app / "History.sqlite", {f.tmp, std::chrono::milliseconds(100)});
    ASSERT_TRUE(db);
    // The recursion has no end condition and count(*) gives no row before its input ends, so only
    // the time limit of 100 ms can stop this step.
    auto endless = (*db)->prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                  "SELECT count(*) FROM n");
    ASSERT_TRUE(endless);
    EXPECT_EQ((*endless)->step().error().errorDescription(), "Reading the database failed (interrupted).");
    // The limit is per statement, not per snapshot.
    EXPECT_EQ(count(**db), 1);
}

TEST(ScratchDirectory, MakesNewPrivateFoldersInTheTemporaryFolder) {
    TempFolder temp;
    const auto first = makeScratchDirectory(temp.path());
    const auto second = makeScratchDirectory(temp.path());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& folder : {*first, *second}) {
        EXPECT_EQ(folder.parent_path(), temp.path());
        const auto name = folder.filename().string();
        ASSERT_TRUE(name.starts_with(scratchFolderPrefix)) << name;
        const auto uuid = name.substr(scratchFolderPrefix.size());
        ASSERT_TRUE(Uuid::fromString(uuid)) << name;
        EXPECT_EQ(uuid, Uuid::fromString(uuid)->uuidString()) << "upper-case canonical form";
        EXPECT_EQ(test::permissions(folder), 0700);
        EXPECT_TRUE(fs::is_empty(folder));
    }
    const auto defaultPlace = makeScratchDirectory();
    ASSERT_TRUE(defaultPlace);
    EXPECT_EQ(defaultPlace->parent_path(), temporaryDirectory());
    // This folder lies outside the test's own temporary folder, so nothing else here would remove
    // it.
    fs::remove(*defaultPlace);

    // An existing name is never taken over, whatever it is.
    fs::create_directory(temp / "taken");
    // A link to a folder is tried as well, because following it would place private files wherever
    // the link points.
    fs::create_directory_symlink(temp / "taken", temp / "link");
    for (std::string_view name : {"taken", "link"}) {
        const auto made = makePrivateFolder(temp.path(), name);
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error().code, std::errc::file_exists);
    }
    EXPECT_FALSE(makeScratchDirectory(temp / "missing"));
}

TEST(ScratchDirectory, StaleFoldersOfOursGoAndNothingElse) {
    TempFolder temp;
    // Taken once, so that the ages set below and the sweep are measured from the same moment.
    const Date now = Date::now();
    // Sets both times into the past. A link is aged itself and not the folder it points to, so the
    // link below is old in its own right.
    const auto age = [&](const fs::path& path, double seconds) {
        const timespec times[2] = {{static_cast<time_t>(now.unixSeconds() - seconds), 0},
                                   {static_cast<time_t>(now.unixSeconds() - seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    const auto folder = [&](std::string_view name, double seconds) {
        fs::create_directories(temp / name);
        test::writeFile(temp / name / "inside", std::string_view("x"));
        // Done last, because creating the file inside updates the folder's modification time and
        // would make it fresh again.
        age(temp / name, seconds);
    };
    // The cases lie on both sides of the age limit: one day and one minute is old enough to go,
    // one hour is not. A folder with another prefix stays however old it is.
    folder("orvel-transfer-OLD", 2 * 86400);
    folder("orvel-import-OLD", 86400 + 60);
    folder("orvel-transfer-FRESH", 3600);
    folder("other-OLD", 5 * 86400);
    folder("elsewhere", 5 * 86400);
    test::writeFile(temp / "elsewhere" / "keep", std::string_view("keep"));
    // Carries one of our prefixes but points to a folder that is not ours; a sweep that followed
    // it would delete the file "keep".
    fs::create_directory_symlink(temp / "elsewhere", temp / "orvel-import-LINK");
    age(temp / "orvel-import-LINK", 5 * 86400);
    test::writeFile(temp / "orvel-transfer-FILE", std::string_view("a file"));
    age(temp / "orvel-transfer-FILE", 5 * 86400);
    if (::geteuid() == 0) { // only root can give a folder to another user
        // Apart from its owner this folder matches the ones that are removed, so only the
        // ownership check can save it.
        folder("orvel-transfer-THEIRS", 5 * 86400);
        ASSERT_EQ(::chown((temp / "orvel-transfer-THEIRS").c_str(), 65534, 65534), 0);
        age(temp / "orvel-transfer-THEIRS", 5 * 86400);
    }

    removeStaleTransferFolders(temp.path(), now);
    EXPECT_FALSE(fs::exists(temp / "orvel-transfer-OLD"));
    EXPECT_FALSE(fs::exists(temp / "orvel-import-OLD"));
    EXPECT_TRUE(fs::exists(temp / "orvel-transfer-FRESH"));
    EXPECT_TRUE(fs::exists(temp / "other-OLD"));
    EXPECT_TRUE(fs::is_symlink(temp / "orvel-import-LINK"));
    EXPECT_EQ(test::tree(temp / "elsewhere"), (std::map<std::string, std::string>{{"inside", "x"}, {"keep", "keep"}}));
    EXPECT_TRUE(fs::exists(temp / "orvel-transfer-FILE"));
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::exists(temp / "orvel-transfer-THEIRS"));
    }

    // A new scratch folder clears the stale ones on its way.
    folder("orvel-import-OLD2", 2 * 86400);
    // Only the parent folder is passed here, so the sweep uses its own clock; an age of two days
    // leaves ample room for that.
    ASSERT_TRUE(makeScratchDirectory(temp.path()));
    EXPECT_FALSE(fs::exists(temp / "orvel-import-OLD2"));
}

} // namespace
} // namespace orvel
