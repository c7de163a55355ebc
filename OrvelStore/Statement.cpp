/*
 * Runs one prepared SQLite statement: values go in through the bind calls, step() advances it, and
 * the column readers take values from the current row. The bind calls hand their result codes to
 * noteBinding(), which keeps the first failure until step() returns it instead of running the
 * statement. To run a statement again, call reset() before binding new values, because SQLite
 * refuses binds on a statement that is still mid-run.
 */
#include "OrvelStore/Statement.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace orvel {
namespace {

// A non-null pointer for empty values: SQLite binds a null data pointer as NULL.
constexpr char emptyValue[1] = {0};

} // namespace

Statement::~Statement() {
    // Finalizing null does nothing, so default-constructed and moved-from objects need no check
    // here.
    sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), bindingError_(std::move(other.bindingError_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this check a self-move would finalize the handle and then keep it.
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        bindingError_ = std::move(other.bindingError_);
    }
    return *this;
}

Statement& Statement::noteBinding(int resultCode) {
    // If parameters 2 and 5 both fail, the failure of 2 is kept. Its message is copied now because
    // later calls on the connection can replace it.
    if (resultCode != SQLITE_OK && !bindingError_) {
        bindingError_ = SQLiteError::from(sqlite3_db_handle(statement_), resultCode);
    }
    return *this;
}

Statement& Statement::bindInt64(int index, std::int64_t value) {
    return noteBinding(sqlite3_bind_int64(statement_, index, value));
}

Statement& Statement::bind(int index, double value) {
    return noteBinding(sqlite3_bind_double(statement_, index, value));
}

Statement& Statement::bind(int index, std::string_view text) {
    const char* data = text.empty() ? emptyValue : text.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before step().
    return noteBinding(
        sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind(int index, ByteView bytes) {
    const void* data = bytes.empty() ? static_cast<const void*>(emptyValue) : bytes.data();
    return noteBinding(sqlite3_bind_blob64(statement_, index, data, bytes.size(), SQLITE_TRANSIENT));
}

Statement& Statement::bind(int index, std::nullptr_t) {
    return noteBinding(sqlite3_bind_null(statement_, index));
}

int Statement::parameterIndex(std::string_view name) const {
    // 0 makes the following bind fail with SQLITE_RANGE.
    return sqlite3_bind_parameter_index(statement_, std::string(name).c_str());
}

std::expected<bool, SQLiteError> Statement::step() {
    if (bindingError_) {
        // Taking the failure out reports it once; another step() would run the statement with
        // whatever is bound.
        return std::unexpected(*std::exchange(bindingError_, std::nullopt));
    }
    switch (const int rc = sqlite3_step(statement_)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: return std::unexpected(SQLiteError::from(sqlite3_db_handle(statement_), rc));
    }
}

std::expected<void, SQLiteError> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) {
            return std::unexpected(std::move(row).error());
        }
        if (!*row) {
            return {};
        }
    }
}

void Statement::reset() {
    // The error of the last step was already reported by step().
    sqlite3_reset(statement_);
}

void Statement::clearBindings() {
    sqlite3_clear_bindings(statement_);
    // A kept binding failure goes too, so it can't surface in the next use of the statement.
    bindingError_.reset();
}

int Statement::columnCount() const {
    return sqlite3_column_count(statement_);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string_view Statement::text(int column) const {
    // The text pointer first, then the size, as SQLite documents.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // NULL gives a null pointer and so an empty view, the same as empty text; isNull() tells them
    // apart.
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

ByteView Statement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both read as an
    // empty view.
    return data ? ByteView(data, static_cast<std::size_t>(size)) : ByteView();
}

std::optional<std::int64_t> Statement::optionalInt64(int column) const {
    // int64() reads NULL as 0, so this check is what separates a missing value from a stored 0.
    if (isNull(column)) {
        return std::nullopt;
    }
    return int64(column);
}

std::optional<double> Statement::optionalReal(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return real(column);
}

std::optional<Date> Statement::optionalDate(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return date(column);
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    // Copied into a string, so unlike text() the result outlives the next step.
    return std::string(text(column));
}

} // namespace orvel
