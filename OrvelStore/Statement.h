#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelStore/SQLiteError.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace orvel {

// One prepared SQLite statement. Parameters are numbered from 1, columns from 0.
// Binding never fails on its own: the first binding failure is kept and returned by the next
// step(), so a caller binds a row's values in a chain and checks once.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement) noexcept : statement_(statement) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    template <std::integral T> Statement& bind(int index, T value) {
        return bindInt64(index, static_cast<std::int64_t>(value));
    }
    Statement& bind(int index, double value);
    Statement& bind(int index, Date value) { return bind(index, value.secondsSinceReferenceDate); }
    // Empty text and empty bytes bind as empty values, never as NULL.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, ByteView bytes);
    Statement& bind(int index, std::nullptr_t);
    template <class T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // By parameter name, with its prefix (":id", "@id", "$id" or "?1").
    template <class T> Statement& bind(std::string_view name, const T& value) {
        return bind(parameterIndex(name), value);
    }
    // Binds the values to parameters 1, 2, ... in order.
    template <class... Values> Statement& bindAll(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // true when a row is ready, false when the statement has finished.
    std::expected<bool, SQLiteError> step();
    // Steps until the statement finishes, ignoring any rows.
    std::expected<void, SQLiteError> run();
    // Makes the statement ready to run again; bindings stay until clearBindings().
    void reset();
    void clearBindings();

    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    Date date(int column) const { return {real(column)}; }
    bool flag(int column) const { return int64(column) != 0; }
    // Valid until the next step, reset or read of the same column as another type.
    std::string_view text(int column) const;
    ByteView blob(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<Date> optionalDate(int column) const;
    std::optional<std::string> optionalText(int column) const;

    sqlite3_stmt* handle() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

private:
    Statement& bindInt64(int index, std::int64_t value);
    Statement& noteBinding(int resultCode);
    int parameterIndex(std::string_view name) const;

    sqlite3_stmt* statement_ = nullptr;
    std::optional<SQLiteError> bindingError_;
};

} // namespace orvel
