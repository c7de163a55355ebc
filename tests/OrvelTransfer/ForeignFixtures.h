#pragma once

// Small SQLite databases in the shapes the two other managers use (Z_PK keys, Z-prefixed names,
// dates as seconds since 2001), and the value encodings their columns hold.
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Bytes.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvel::test {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes>;

class SqliteFile {
public:
    explicit SqliteFile(const std::filesystem::path& file, bool wal = false) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("open failed");
        if (wal) {
            exec("PRAGMA journal_mode = WAL");
            exec("PRAGMA wal_autocheckpoint = 0");
        }
    }
    ~SqliteFile() { sqlite3_close(db_); }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_) + (": " + sql));
    }
    void run(const std::string& sql, const std::vector<SqlValue>& values) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_) + (": " + sql));
        for (int i = 0; i < static_cast<int>(values.size()); ++i) {
            const SqlValue& value = values[static_cast<std::size_t>(i)];
            if (const auto* number = std::get_if<std::int64_t>(&value))
                sqlite3_bind_int64(statement, i + 1, *number);
            else if (const auto* real = std::get_if<double>(&value))
                sqlite3_bind_double(statement, i + 1, *real);
            else if (const auto* text = std::get_if<std::string>(&value))
                sqlite3_bind_text(statement, i + 1, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else if (const auto* bytes = std::get_if<Bytes>(&value))
                sqlite3_bind_blob(statement, i + 1, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(statement, i + 1);
        }
        const int status = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (status != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_) + (": " + sql));
    }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Raw DEFLATE (no header), as the other manager stores its items.
inline Bytes deflateRaw(ByteView input, int level = 6) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// The decompression cap the tests inject: a bomb over it stays small and quick to expand, where
// one over the real cap would inflate hundreds of megabytes on every run.
inline constexpr std::size_t inflateCap = std::size_t{4} << 20;

// `megabytes` MiB of zeros as one raw DEFLATE stream: a few kilobytes that expand far.
inline Bytes deflateBomb(int megabytes = 8) {
    return [megabytes] {
        z_stream stream{};
        if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
        const Bytes zeros(1 << 20, 0);
        Bytes chunk(1 << 20);
        Bytes out;
        for (int i = 0; i < megabytes; ++i) {
            stream.next_in = const_cast<Bytef*>(zeros.data());
            stream.avail_in = static_cast<uInt>(zeros.size());
            do {
                stream.next_out = chunk.data();
                stream.avail_out = static_cast<uInt>(chunk.size());
                deflate(&stream, i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH);
                out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
        return out;
    }();
}

// One archived pasteboard item: listed types and data by type (text, Base64-encoded here).
struct ItemSpec {
    std::vector<std::string> types;
    std::vector<std::pair<std::string, std::string>> data;
};

// Compact by default; with an indent, laid out as a writer that pretty-prints does.
inline std::string itemsJson(const std::vector<ItemSpec>& items, int indent = -1) {
    nlohmann::json array = nlohmann::json::array();
    for (const ItemSpec& item : items) {
        nlohmann::json data = nlohmann::json::object();
        for (const auto& [type, bytes] : item.data)
            data[type] = Base64::encode(asBytes(bytes));
        array.push_back({{"types", item.types}, {"dataByType", data}});
    }
    return array.dump(indent);
}

inline Bytes withMarker(std::uint8_t marker, ByteView payload) {
    Bytes out{marker};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Marker 1 and the deflated JSON of the items.
inline Bytes inlineItems(const std::vector<ItemSpec>& items) {
    return withMarker(1, deflateRaw(asBytes(itemsJson(items))));
}

// The first manager's history: rows of ZHISTORYITEM, each with its flat ZHISTORYITEMCONTENT rows.
struct MaccyRow {
    SqlValue pk, first, last, app, pin;
    std::vector<std::pair<SqlValue, SqlValue>> contents; // type, value
};

// Both tables with the given columns, and the rows.
inline void maccyDatabase(SqliteFile& db, const std::vector<std::string>& historyColumns,
                          const std::vector<std::string>& contentColumns, const std::vector<MaccyRow>& rows) {
    std::string history = "CREATE TABLE ZHISTORYITEM (";
    for (std::size_t i = 0; i < historyColumns.size(); ++i)
        history += (i ? ", " : "") + historyColumns[i];
    db.exec(history + ")");
    std::string content = "CREATE TABLE ZHISTORYITEMCONTENT (";
    for (std::size_t i = 0; i < contentColumns.size(); ++i)
        content += (i ? ", " : "") + contentColumns[i];
    db.exec(content + ")");
    for (const MaccyRow& row : rows) {
        db.run("INSERT INTO ZHISTORYITEM (Z_PK, ZFIRSTCOPIEDAT, ZLASTCOPIEDAT, ZAPPLICATION, ZPIN) VALUES (?, ?, ?, ?, ?)",
               {row.pk, row.first, row.last, row.app, row.pin});
        for (const auto& [type, value] : row.contents)
            db.run("INSERT INTO ZHISTORYITEMCONTENT (ZITEM, ZTYPE, ZVALUE) VALUES (?, ?, ?)", {row.pk, type, value});
    }
}

inline const std::vector<std::string> maccyHistory = {"Z_PK INTEGER", "ZFIRSTCOPIEDAT TIMESTAMP",
                                                      "ZLASTCOPIEDAT TIMESTAMP", "ZAPPLICATION VARCHAR", "ZPIN VARCHAR"};
inline const std::vector<std::string> maccyContent = {"Z_PK INTEGER PRIMARY KEY", "ZITEM INTEGER", "ZTYPE VARCHAR",
                                                      "ZVALUE BLOB"};

} // namespace orvel::test
