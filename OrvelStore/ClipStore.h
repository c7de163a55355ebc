#pragma once

#include "OrvelCore/ClipHeader.h"
#include "OrvelCore/ClipItem.h"
#include "OrvelCore/ClipKind.h"
#include "OrvelCore/Date.h"
#include "OrvelCore/Url.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelStore/StoreError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvel {

class Database;
class DatabasePool;
class Statement;

// The clip history's persistent home: one SQLite database ("orvel.sqlite") and the asset folder
// ("Assets") inside a data folder. Synchronous and usable from any thread: writes are serialized
// by the one writer connection, reads run beside them on reader connections.
//
// Every operation returns the error of the layer that failed (StoreError). An id that matches
// no row is never an error: updates change nothing, reads return nothing.
//
// The operations live in one source file per area (ClipStore.cpp opens the store,
// ClipStoreRead.cpp reads and marks, ...); each area declares its members in its own section
// below.
class ClipStore final {
public:
    // The largest representation, in bytes, kept inside the database.
    static constexpr std::int64_t inlineLimit = 65536;
    static constexpr std::string_view databaseFileName = "orvel.sqlite";
    static constexpr std::string_view assetFolderName = "Assets";

    // Opens or creates the store in `directory` (created with its parents, mode 0700) and brings
    // the schema up to date. No half-opened store is ever returned.
    static StoreResult<std::unique_ptr<ClipStore>> open(const std::filesystem::path& directory);
    // A store over a private in-memory database, with its assets in `assetDirectory`.
    static StoreResult<std::unique_ptr<ClipStore>> inMemory(const std::filesystem::path& assetDirectory);

    ~ClipStore();
    ClipStore(const ClipStore&) = delete;
    ClipStore& operator=(const ClipStore&) = delete;

    const AssetStore& assets() const { return assets_; }

    // ---- Reading and marking (ClipStoreRead.cpp) ----

    // Live and trashed clips alike.
    StoreResult<std::optional<ClipHeader>> header(std::int64_t id) const;
    // Live clips in history order: pinned first by pin order, then by latest use.
    StoreResult<std::vector<ClipHeader>> allHeaders() const;
    // The clip's items with their bytes; representations whose asset file cannot be read are
    // left out, and items left empty disappear.
    StoreResult<std::vector<ClipItem>> items(std::int64_t id) const;
    StoreResult<std::optional<std::string>> previewText(std::int64_t id) const;
    // Ids of clips (live or trashed, never locked) whose full text contains every term of three
    // or more characters, case-insensitively; shorter terms are left to the caller's in-memory
    // match. Each term is searched literally: no text of a term is read as query syntax.
    StoreResult<std::unordered_set<std::int64_t>> fullTextMatches(std::span<const std::string> terms,
                                                                  std::int64_t limit) const;
    StoreResult<void> markUsed(std::int64_t id, Date at);
    // Pinning puts the clip after every pinned clip (also when it was pinned already).
    StoreResult<void> setPinned(std::int64_t id, bool pinned);
    StoreResult<void> setProtected(std::int64_t id, bool isProtected);

    // ---- Inserting ----

    // ---- Trash, deletion and retention ----

    // ---- Locked clips ----

    // ---- Updates and expiry ----

    // ---- Collections, snippets and the trash list ----

    // ---- Storage statistics and bulk removal ----

    // ---- Header mapping (ClipStoreHeaders.cpp), shared by every read of headers ----

    // The columns every header read selects, in makeHeader's order:
    // "SELECT " + headerColumns + " FROM clip WHERE ...".
    static const std::string_view headerColumns;
    // The header of a row selected with headerColumns. Never fails: an unknown kind reads as
    // text, NULL or broken metadata as empty metadata, a bad URL as none.
    static ClipHeader makeHeader(const Statement& row);
    // The text the history search ranks against, lower-cased.
    struct SearchKeyParts {
        std::string_view title;
        std::optional<std::string_view> previewText;
        const ClipMetadata* metadata = nullptr;
        std::optional<std::string_view> sourceAppName;
        std::optional<std::string_view> sourceTitle;
        const Url* sourceURL = nullptr;
        bool isLocked = false;
    };
    static std::string searchKey(const SearchKeyParts& parts);
    // The second-line teaser of text and code rows: the words after the first line.
    static std::optional<std::string> excerpt(ClipKind kind, bool isLocked,
                                              std::optional<std::string_view> previewText);
    // One header read inside the caller's transaction, so it sees the caller's own changes.
    static StoreResult<std::optional<ClipHeader>> fetchHeader(Database& db, std::int64_t id);

private:
    ClipStore(std::unique_ptr<DatabasePool> db, AssetStore assets);
    static StoreResult<std::unique_ptr<ClipStore>> migrated(std::unique_ptr<DatabasePool> db,
                                                            AssetStore assets);

    std::unique_ptr<DatabasePool> db_;
    AssetStore assets_;

    // ---- Private helpers of the areas above ----
};

} // namespace orvel
