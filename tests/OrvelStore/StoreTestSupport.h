/*
 * Base helpers of the store tests: a temp folder that removes itself, a second connection to a
 * store's file, and functions that run SQL or insert clip rows without going through the store.
 * openSide and insertClip return a value, where gtest's fatal assertions can't be used, so they
 * throw on failure; exec returns nothing and asserts. insertClip writes the clip row and, if
 * asked, its full-text row; rows in other tables are left to the test.
 */
#pragma once

#include "OrvelStore/Database.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvel::test {

// A fresh folder of its own under the temp directory, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavra-store-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer;
        // afterwards the pattern is the path of the new folder.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        // A destructor must not throw, so a failed removal is ignored.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Keeps the permission bits and drops the file type: a regular file's mode 0100600 gives 0600. A
// path that can't be examined gives 0.
inline mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

// A side connection to a store's file, for fixtures the store has no operation for yet.
inline std::unique_ptr<Database> openSide(const std::filesystem::path& file) {
    auto db = Database::open(file, {});
    if (!db) {
        throw std::runtime_error(db.error().description());
    }
    return std::move(*db);
}

// A failed assertion leaves only this function; the calling test is marked as failed but runs on.
inline void exec(Database& db, std::string_view sql) {
    auto done = db.execute(sql);
    ASSERT_TRUE(done) << done.error().description() << "\n" << sql;
}

// One clip row with what the reading tests vary; everything else takes a plain default.
struct ClipRow {
    std::string kind = "text";
    std::string title = "title";
    std::optional<std::string> previewText = {};
    double createdAt = 0;
    double lastUsedAt = 0;
    bool pinned = false;
    std::optional<double> pinnedOrder = {};
    bool isProtected = false;
    std::optional<std::string> sourceBundleId = {};
    std::optional<std::string> sourceAppName = {};
    std::optional<std::string> sourceUrl = {};
    std::optional<std::string> sourceTitle = {};
    std::optional<std::string> meta = {};
    std::optional<double> deletedAt = {};
    bool locked = false;
    std::optional<double> expiresAt = {};
    std::optional<std::string> ftsBody = {}; // a full-text row when present
};

inline std::int64_t insertClip(Database& db, const ClipRow& row) {
    // Shared by all callers in the process, since the function is inline.
    static int counter = 0;
    auto insert = db.prepare(
        "INSERT INTO clip (uuid, kind, title, preview_text, created_at, last_used_at, pinned, pinned_order, "
        "protected, source_bundle_id, source_app_name, source_url, source_title, content_hash, meta, "
        "deleted_at, "
        "locked, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) {
        throw std::runtime_error(insert.error().description());
    }
    // Process id and counter make the uuid differ from row to row. Its bytes also serve as the
    // content hash, so two rows with the same title still count as different content.
    const std::string uuid = "UUID-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // The values must stay in the order of the column list above; absent optionals are stored as
    // NULL.
    insert->bindAll(uuid, row.kind, row.title, row.previewText, row.createdAt, row.lastUsedAt, row.pinned,
                    row.pinnedOrder, row.isProtected, row.sourceBundleId, row.sourceAppName, row.sourceUrl,
                    row.sourceTitle, asBytes(uuid), row.meta, row.deletedAt, row.locked, row.expiresAt);
    if (auto done = insert->run(); !done) {
        throw std::runtime_error(done.error().description());
    }
    // Read before the full-text insert, which is an insert of its own and could change the last
    // row id.
    const std::int64_t id = db.lastInsertRowId();
    // The full-text row takes the clip's id as its rowid, which is what ties the two together.
    if (row.ftsBody) {
        auto fts = db.prepare("INSERT INTO clip_fts (rowid, body) VALUES (?, ?)");
        if (!fts || !fts->bindAll(id, *row.ftsBody).run()) {
            throw std::runtime_error("full-text insert failed");
        }
    }
    return id;
}

} // namespace orvel::test
