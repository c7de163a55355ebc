/*
 * Exercises the layer over SQLite from the bottom up: binding and stepping statements, lending
 * them from a cache, transactions, the connection pool and the schema migrator. Tests of a single
 * connection use an in-memory database; the pool tests need a file in a temp folder, because they
 * look at write-ahead logging and at what one connection sees of another's work. Calls hand back a
 * value or an error, so a test asserts success before it dereferences a result, and reads the code
 * or message of a failed one.
 */
#include "OrvelStore/Database.h"
#include "OrvelStore/DatabaseMigrator.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreError.h"
#include "OrvelStore/Transaction.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>
#include <thread>

namespace orvel {
namespace {

using test::TempFolder;

std::unique_ptr<Database> memoryDatabase() {
    auto db = Database::openInMemory({});
    EXPECT_TRUE(db);
    return std::move(*db);
}

// Lets SQLite itself describe the bound value, as "<type>:<length>". The length of NULL is NULL
// and would turn the whole concatenation into NULL, so coalesce makes it -1: a bound null gives
// "null:-1", while empty text gives "text:0".
std::string typeOf(Database& db, const std::function<void(Statement&)>& bindValue) {
    auto statement = db.cached("SELECT typeof(?1) || ':' || coalesce(length(?1), -1)");
    EXPECT_TRUE(statement);
    bindValue(**statement);
    auto row = (*statement)->step();
    EXPECT_TRUE(row && *row);
    // Copied while the statement still stands on its row: SQLite's column text lasts only until
    // the statement is stepped, reset or finalized.
    return std::string((*statement)->text(0));
}

TEST(SQLiteStatement, BindsEmptyValuesAsValuesAndAbsentOnesAsNull) {
    auto db = memoryDatabase();
    // An empty vector may have a null data pointer, which sqlite3_bind_blob takes as NULL; the
    // case below expects a blob of length 0 all the same.
    const Bytes noBytes;
    struct Case {
        const char* name;
        std::function<void(Statement&)> bind;
        const char* expected;
    };
    // SQLite's length() counts characters in text, bytes in a blob and the printed form of a
    // number. So "héllo" gives 5 though it takes six bytes in UTF-8, 1.5 gives 3 and 42 gives 2.
    const Case cases[] = {
        {"empty text", [](Statement& s) { s.bind(1, std::string_view()); }, "text:0"},
        {"empty bytes", [&](Statement& s) { s.bind(1, ByteView(noBytes)); }, "blob:0"},
        {"text", [](Statement& s) { s.bind(1, "héllo"); }, "text:5"},
        {"bool", [](Statement& s) { s.bind(1, true); }, "integer:1"},
        {"date", [](Statement& s) { s.bind(1, Date{1.5}); }, "real:3"},
        {"null", [](Statement& s) { s.bind(1, nullptr); }, "null:-1"},
        {"absent optional", [](Statement& s) { s.bind(1, std::optional<std::string>()); }, "null:-1"},
        {"present optional", [](Statement& s) { s.bind(1, std::optional<std::int64_t>(42)); }, "integer:2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typeOf(*db, c.bind), c.expected) << c.name;
    }
}

TEST(SQLiteStatement, BindsByNameAndReportsBindingFailuresAtStep) {
    auto db = memoryDatabase();
    auto statement = db->prepare("SELECT :a + @b");
    ASSERT_TRUE(statement);
    // Names are looked up with their prefix, ":" or "@". bind() hands back the statement, so binds
    // and the step can be chained.
    ASSERT_TRUE(statement->bind(":a", 2).bind("@b", 3).step().value());
    EXPECT_EQ(statement->int64(0), 5);

    // SQLite refuses to bind to a statement that stands on a row, so without the reset the error
    // would be another one than SQLITE_RANGE.
    statement->reset();
    // The failed bind doesn't break the chain; the step reports it.
    auto failed = statement->bind(":missing", 1).step();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, SQLITE_RANGE);
}

TEST(SQLiteStatement, ErrorsCarryPrimaryAndExtendedCodesAndMessage) {
    auto db = memoryDatabase();
    test::exec(*db, "CREATE TABLE t (name TEXT UNIQUE)");
    auto insert = db->prepare("INSERT INTO t VALUES (?)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, "x").run());
    // A reset keeps the bound "x", so the second run inserts a duplicate. Had it cleared the
    // binding, NULL would go in, and a UNIQUE column takes NULL more than once.
    insert->reset();
    auto duplicate = insert->run();
    ASSERT_FALSE(duplicate);
    // The primary code is the low byte of the extended one: SQLITE_CONSTRAINT_UNIQUE is 2067,
    // which is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(duplicate.error().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(duplicate.error().extendedCode, SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_NE(duplicate.error().message.find("UNIQUE constraint failed: t.name"), std::string::npos);

    auto syntax = db->prepare("SELEC 1");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().code, SQLITE_ERROR);
    // A cached statement is one statement: a second one would be silently dropped.
    EXPECT_FALSE(db->cached("SELECT 1; DELETE FROM t"));
}

TEST(SQLiteStatementCache, LendsResetStatementsAndCopesWithNestedUse) {
    auto db = memoryDatabase();
    test::exec(*db, "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2)");
    const std::string_view sql = "SELECT n FROM t ORDER BY n";
    {
        auto outer = db->cached(sql);
        ASSERT_TRUE(outer && (*outer)->step().value());
        EXPECT_EQ((*outer)->int64(0), 1);
        // The same text while the first is still running: a separate statement.
        auto inner = db->cached(sql);
        ASSERT_TRUE(inner && (*inner)->step().value());
        EXPECT_EQ((*inner)->int64(0), 1);
        // The outer statement goes on to row 2: stepping the inner one didn't move or reset it.
        ASSERT_TRUE((*outer)->step().value());
        EXPECT_EQ((*outer)->int64(0), 2);
    }
    // The block above ended both loans while the statements still stood on a row, so a cache that
    // lent them out as they were would go on from there instead of from row 1.
    auto again = db->cached(sql);
    ASSERT_TRUE(again && (*again)->step().value());
    EXPECT_EQ((*again)->int64(0), 1) << "a returned statement starts over";
}

TEST(SQLiteTransaction, RollsBackUnlessCommitted) {
    auto db = memoryDatabase();
    test::exec(*db, "CREATE TABLE t (n INTEGER)");
    auto count = [&] {
        auto s = db->prepare("SELECT COUNT(*) FROM t");
        EXPECT_TRUE(s && s->step().value());
        return s->int64(0);
    };
    {
        // Goes out of scope without a commit, so its destructor has to undo the insert.
        auto transaction = Transaction::begin(*db, Transaction::Kind::immediate);
        ASSERT_TRUE(transaction);
        test::exec(*db, "INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(count(), 0);
    // The rollback must also end the transaction; otherwise the next begin on this connection
    // would fail.
    EXPECT_FALSE(db->inTransaction());
    {
        auto transaction = Transaction::begin(*db, Transaction::Kind::deferred);
        ASSERT_TRUE(transaction);
        test::exec(*db, "INSERT INTO t VALUES (1)");
        ASSERT_TRUE(transaction->commit());
    }
    EXPECT_EQ(count(), 1);
}

TEST(SQLitePool, ConfiguresEveryConnection) {
    TempFolder folder;
    auto pool = DatabasePool::open(folder / "db.sqlite", {});
    ASSERT_TRUE(pool);
    EXPECT_TRUE((*pool)->isWriteAheadLog());
    auto pragmas = [](Database& db) -> StoreResult<std::string> {
        // Everything but the journal mode belongs to a connection and not to the file, so the
        // query has to run on the very connection that the pool hands to the body.
        auto s =
            db.prepare("SELECT (SELECT journal_mode FROM pragma_journal_mode) || (SELECT synchronous FROM "
                       "pragma_synchronous) || (SELECT foreign_keys FROM pragma_foreign_keys) || "
                       "(SELECT query_only FROM pragma_query_only)");
        if (!s) {
            return std::unexpected(s.error());
        }
        auto row = s->step();
        if (!row) {
            return std::unexpected(row.error());
        }
        return std::string(s->text(0));
    };
    // synchronous NORMAL is 1; readers refuse to write.
    EXPECT_EQ((*pool)->write(pragmas).value(), "wal110");
    // The digits after "wal" are synchronous, foreign_keys and query_only: 1, 1, 0 for the writer
    // and 1, 1, 1 for a reader.
    EXPECT_EQ((*pool)->read(pragmas).value(), "wal111");
}

TEST(SQLitePool, ReadsSeeTheLastCommittedStateWhileAWriteRuns) {
    TempFolder folder;
    auto opened = DatabasePool::open(folder / "db.sqlite", {});
    ASSERT_TRUE(opened);
    DatabasePool& pool = **opened;
    // The body keeps its own copy of the SQL, since it runs after this lambda has returned.
    auto run = [](std::string sql) {
        return [sql](Database& db) -> StoreResult<void> {
            if (auto done = db.execute(sql); !done) {
                return std::unexpected(done.error());
            }
            return {};
        };
    };
    ASSERT_TRUE(pool.write(run("CREATE TABLE t (n INTEGER)")));
    auto count = [&] {
        return pool.read([](Database& db) -> StoreResult<std::int64_t> {
            auto s = db.prepare("SELECT COUNT(*) FROM t");
            if (!s) {
                return std::unexpected(s.error());
            }
            (void)s->step();
            return s->int64(0);
        });
    };

    // Two promises fix the order: the writer reports its insert and then keeps the transaction
    // open until it may commit, so the count in between surely runs during the write. If reads
    // waited for the writer, the test would hang there.
    std::promise<void> inserted;
    std::promise<void> mayCommit;
    std::thread writer([&] {
        (void)pool.write([&](Database& db) -> StoreResult<void> {
            (void)db.execute("INSERT INTO t VALUES (1)");
            inserted.set_value();
            mayCommit.get_future().wait();
            return {};
        });
    });
    inserted.get_future().wait();
    EXPECT_EQ(count().value(), 0) << "the open write stays invisible";
    mayCommit.set_value();
    writer.join();
    // The join comes first, so the commit is over before this count.
    EXPECT_EQ(count().value(), 1);

    // A failing body rolls its work back and hands its error on unchanged.
    auto failed = pool.write([](Database& db) -> StoreResult<void> {
        (void)db.execute("INSERT INTO t VALUES (2)");
        return std::unexpected(FileError::fromErrno(EIO, "x"));
    });
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().as<FileError>(), nullptr);
    // The insert of 2 had run before the body returned its error; a count of 1 shows that it was
    // undone.
    EXPECT_EQ(count().value(), 1);
}

TEST(SQLiteMigrator, AppliesEachMigrationOnceAndRollsBackAFailedOne) {
    auto db = memoryDatabase();
    DatabaseMigrator migrator;
    migrator.registerMigration("one", "CREATE TABLE a (n INTEGER);");
    // Creates b and then fails on a, which "one" has already made. Whether b exists afterwards
    // shows if the part of the script that did run was rolled back.
    migrator.registerMigration("two", "CREATE TABLE b (n INTEGER); CREATE TABLE a (n INTEGER);");
    auto failed = migrator.migrate(*db);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("already exists"), std::string::npos);
    // "one" stays recorded: the failure of a later migration doesn't take back an earlier one.
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*db).value(), std::vector<std::string>{"one"});
    EXPECT_FALSE(db->prepare("SELECT * FROM b")) << "the failed migration left nothing behind";

    // The same identifiers in a new migrator: "one" is skipped, as running it again would fail on
    // the existing table, and "two" runs because its failed attempt was not recorded.
    DatabaseMigrator fixed;
    fixed.registerMigration("one", "CREATE TABLE a (n INTEGER);");
    fixed.registerMigration("two", "CREATE TABLE b (n INTEGER);");
    EXPECT_EQ(fixed.migrate(*db).value(), std::vector<std::string>{"two"});
    // With nothing left to apply, a further run succeeds and returns an empty list.
    EXPECT_EQ(fixed.migrate(*db).value(), std::vector<std::string>{});
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*db).value(), (std::vector<std::string>{"one", "two"}));
}

} // namespace
} // namespace orvel
