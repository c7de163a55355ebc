#include "OrvelStore/SQLiteError.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace orvel {

SQLiteError SQLiteError::from(sqlite3* db, int resultCode) {
    // With extended result codes on, the connection reports the full code; its message belongs
    // to the error only when that code is the one we were given.
    if (db && sqlite3_extended_errcode(db) == resultCode) {
        return {resultCode & 0xff, resultCode, sqlite3_errmsg(db)};
    }
    return fromCode(resultCode);
}

SQLiteError SQLiteError::fromCode(int resultCode, std::string message) {
    if (message.empty()) {
        message = sqlite3_errstr(resultCode);
    }
    return {resultCode & 0xff, resultCode, std::move(message)};
}

std::string SQLiteError::description() const {
    return fmt::format("SQLite error {} ({}): {}", code, extendedCode, message);
}

} // namespace orvel
