/*
 * Brings a database's schema up to date by running the registered SQL scripts that its bookkeeping
 * table does not list yet. Each script and the row recording it commit together under an immediate
 * transaction. An error ends the run, and the next call resumes at the migration that failed.
 */
#include "OrvelStore/DatabaseMigrator.h"

#include "OrvelStore/Database.h"
#include "OrvelStore/Transaction.h"

#include <fmt/format.h>

#include <utility>

namespace orvel {

// The identifier alone decides whether a script runs: editing the SQL of a recorded one has no
// effect, and renaming it runs it again.
void DatabaseMigrator::registerMigration(std::string identifier, std::string sql) {
    migrations_.push_back({std::move(identifier), std::move(sql)});
}

std::expected<std::vector<std::string>, SQLiteError> DatabaseMigrator::migrate(Database& db) const {
    const std::string createTable =
        fmt::format("CREATE TABLE IF NOT EXISTS {} (identifier TEXT NOT NULL PRIMARY KEY)", appliedTable);
    const std::string isApplied = fmt::format("SELECT 1 FROM {} WHERE identifier = ?", appliedTable);
    const std::string record = fmt::format("INSERT INTO {} (identifier) VALUES (?)", appliedTable);

    if (auto created = db.execute(createTable); !created) {
        return std::unexpected(std::move(created).error());
    }
    std::vector<std::string> applied;
    for (const Migration& migration : migrations_) {
        // Checked inside the write lock, so two processes opening one file apply it once.
        auto transaction = Transaction::begin(db, Transaction::Kind::immediate);
        if (!transaction) {
            return std::unexpected(std::move(transaction).error());
        }
        // Declared after the transaction and so destroyed before it: the statement is closed by
        // the time a rollback runs.
        auto check = db.prepare(isApplied);
        if (!check) {
            return std::unexpected(std::move(check).error());
        }
        auto found = check->bind(1, migration.identifier).step();
        if (!found) {
            return std::unexpected(std::move(found).error());
        }
        if (*found) {
            continue; // the transaction rolls back: nothing was written
        }
        if (auto done = db.execute(migration.sql); !done) {
            return std::unexpected(std::move(done).error());
        }
        auto insert = db.prepare(record);
        if (!insert) {
            return std::unexpected(std::move(insert).error());
        }
        if (auto done = insert->bind(1, migration.identifier).run(); !done) {
            return std::unexpected(std::move(done).error());
        }
        if (auto committed = transaction->commit(); !committed) {
            return std::unexpected(std::move(committed).error());
        }
        // Added only after the commit. If a later migration fails, the caller gets the error
        // without this list, though the earlier ones stay applied.
        applied.push_back(migration.identifier);
    }
    return applied;
}

std::expected<std::vector<std::string>, SQLiteError> DatabaseMigrator::appliedIdentifiers(Database& db) {
    // The text primary key leaves the table its own rowid, which grows with each insert and so
    // gives the order of application. If migrate() has never created the table, prepare fails.
    auto select = db.prepare(fmt::format("SELECT identifier FROM {} ORDER BY rowid", appliedTable));
    if (!select) {
        return std::unexpected(std::move(select).error());
    }
    std::vector<std::string> identifiers;
    for (;;) {
        auto row = select->step();
        if (!row) {
            return std::unexpected(std::move(row).error());
        }
        if (!*row) {
            return identifiers;
        }
        // Copied, because the next step() invalidates the column's text.
        identifiers.emplace_back(select->text(0));
    }
}

} // namespace orvel
