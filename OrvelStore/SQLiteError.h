#pragma once

#include <string>

struct sqlite3;

namespace orvel {

// A failed SQLite call: the primary result code, the extended code and SQLite's message.
struct SQLiteError {
    int code = 0;         // primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...)
    int extendedCode = 0; // extended result code (SQLITE_CONSTRAINT_UNIQUE, ...)
    std::string message;

    // The error of `resultCode` on `db`: SQLite's own message when the connection's last error
    // is that code, else the generic text of the code.
    static SQLiteError from(sqlite3* db, int resultCode);
    static SQLiteError fromCode(int resultCode, std::string message = {});

    // "SQLite error 19 (2067): UNIQUE constraint failed: clip.uuid"
    std::string description() const;

    friend bool operator==(const SQLiteError&, const SQLiteError&) = default;
};

} // namespace orvel
