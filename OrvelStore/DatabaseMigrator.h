#pragma once

#include "OrvelStore/SQLiteError.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class Database;

// Applies named schema migrations in registration order, each once. Every migration runs in its
// own transaction, which also records its identifier, so a failed one leaves no trace and the
// earlier ones stay applied.
class DatabaseMigrator {
public:
    // The bookkeeping table: one row per applied migration.
    static constexpr std::string_view appliedTable = "schema_migrations";

    void registerMigration(std::string identifier, std::string sql);

    // Applies the migrations not yet recorded; returns the identifiers it applied.
    std::expected<std::vector<std::string>, SQLiteError> migrate(Database& db) const;

    // The recorded identifiers, in the order they were applied.
    static std::expected<std::vector<std::string>, SQLiteError> appliedIdentifiers(Database& db);

private:
    struct Migration {
        std::string identifier;
        std::string sql;
    };
    std::vector<Migration> migrations_;
};

} // namespace orvel
