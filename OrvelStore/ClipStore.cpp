/*
 * Opens a clip store and defines the tables it lives on. Both ways in, a data folder on disk or a
 * database in memory, first obtain the database and then the asset folder, and pass the two to
 * migrated(), which brings the schema up to date before a ClipStore takes them over. A store
 * therefore exists only with its tables in place.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelStore/DatabaseMigrator.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/PrivateFolder.h"
#include "OrvelStore/Try.h"

#include <utility>

namespace orvel {
namespace {

const Logger storeLog("store");

// The full-text table is virtual and has no foreign key, so the cascade that clears clip_rep does
// not reach it: code that deletes a clip removes its clip_fts row itself. SQLite runs cascades
// only on connections with foreign keys enabled. AUTOINCREMENT keeps the id of a deleted clip from
// being given to a later one.
constexpr std::string_view schemaV1 = R"sql(
CREATE TABLE clip (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  preview_text TEXT,
  created_at REAL NOT NULL,
  last_used_at REAL NOT NULL,
  copy_count INTEGER NOT NULL DEFAULT 1,
  pinned INTEGER NOT NULL DEFAULT 0,
  pinned_order REAL,
  protected INTEGER NOT NULL DEFAULT 0,
  source_bundle_id TEXT,
  source_app_name TEXT,
  source_url TEXT,
  source_title TEXT,
  content_hash BLOB NOT NULL,
  byte_size INTEGER NOT NULL DEFAULT 0,
  meta TEXT,
  preview_asset TEXT,
  deleted_at REAL
);
CREATE INDEX clip_live ON clip(deleted_at, pinned, last_used_at DESC);
CREATE INDEX clip_hash ON clip(content_hash);
CREATE TABLE clip_rep (
  clip_id INTEGER NOT NULL REFERENCES clip(id) ON DELETE CASCADE,
  item_index INTEGER NOT NULL,
  ord INTEGER NOT NULL,
  uti TEXT NOT NULL,
  inline BLOB,
  asset_path TEXT,
  byte_size INTEGER NOT NULL
);
CREATE INDEX clip_rep_clip ON clip_rep(clip_id, item_index, ord);
CREATE INDEX clip_rep_asset ON clip_rep(asset_path) WHERE asset_path IS NOT NULL;
CREATE VIRTUAL TABLE clip_fts USING fts5(body, tokenize = 'trigram');
)sql";

// SQLite adds a NOT NULL column only with a non-null default, so rows from v1 read as locked = 0.
// The primary key of clip_collection rules out double membership but leads with clip_id, hence the
// separate index for look-ups by collection.
constexpr std::string_view schemaV2 = R"sql(
ALTER TABLE clip ADD COLUMN locked INTEGER NOT NULL DEFAULT 0;
ALTER TABLE clip ADD COLUMN locked_payload BLOB;
ALTER TABLE clip ADD COLUMN ocr_text TEXT;
ALTER TABLE clip ADD COLUMN expires_at REAL;
CREATE INDEX clip_expiry ON clip(expires_at) WHERE expires_at IS NOT NULL;
CREATE TABLE collection (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  emoji TEXT,
  color TEXT,
  query TEXT,
  ord REAL NOT NULL DEFAULT 0,
  created_at REAL NOT NULL
);
CREATE TABLE clip_collection (
  clip_id INTEGER NOT NULL REFERENCES clip(id) ON DELETE CASCADE,
  collection_id INTEGER NOT NULL REFERENCES collection(id) ON DELETE CASCADE,
  added_at REAL NOT NULL,
  PRIMARY KEY (clip_id, collection_id)
);
CREATE INDEX clip_collection_by_collection ON clip_collection(collection_id);
CREATE TABLE snippet (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  body TEXT NOT NULL,
  abbreviation TEXT,
  created_at REAL NOT NULL,
  updated_at REAL NOT NULL
);
)sql";

// Built once, on first use, which C++ makes safe between threads. v1 is registered before v2
// because v2 alters the clip table v1 creates.
const DatabaseMigrator& migrator() {
    static const DatabaseMigrator instance = [] {
        DatabaseMigrator m;
        m.registerMigration("v1", std::string(schemaV1));
        m.registerMigration("v2", std::string(schemaV2));
        return m;
    }();
    return instance;
}

} // namespace

ClipStore::ClipStore(std::unique_ptr<DatabasePool> db, AssetStore assets)
    : db_(std::move(db)), assets_(std::move(assets)) {}

// Defined here because the header only declares DatabasePool, and unique_ptr needs the complete
// type to delete it.
ClipStore::~ClipStore() = default;

StoreResult<std::unique_ptr<ClipStore>> ClipStore::open(const std::filesystem::path& directory) {
    ORVEL_TRY(PrivateFolder::create(directory));
    // A folder made by hand or by an older version may be open to others; the history is not.
    if (auto narrowed = PrivateFolder::narrow(directory); !narrowed) {
        // Failing to narrow the folder is logged and the store still opens, whereas failing to
        // create it ends the call.
        storeLog.error("data folder could not be made private: {}", narrowed.error().description());
    } else if (*narrowed) {
        storeLog.notice("data folder was open to other users (mode {:o}); now only its owner's", **narrowed);
    }
    DatabasePool::Options options;
    ORVEL_TRY_ASSIGN(auto db, DatabasePool::open(directory / databaseFileName, options));
    ORVEL_TRY_ASSIGN(auto assets, AssetStore::open(directory / assetFolderName));
    return migrated(std::move(db), std::move(assets));
}

StoreResult<std::unique_ptr<ClipStore>> ClipStore::inMemory(const std::filesystem::path& assetDirectory) {
    ORVEL_TRY_ASSIGN(auto db, DatabasePool::inMemory());
    ORVEL_TRY_ASSIGN(auto assets, AssetStore::open(assetDirectory));
    return migrated(std::move(db), std::move(assets));
}

StoreResult<std::unique_ptr<ClipStore>> ClipStore::migrated(std::unique_ptr<DatabasePool> db,
                                                            AssetStore assets) {
    // Each migration takes its own transaction, so it runs on the writer outside write().
    ORVEL_TRY(db->withWriter([](Database& writer) { return migrator().migrate(writer); }));
    // The constructor is private, out of reach of std::make_unique, so the object is made with new
    // and owned at once.
    return std::unique_ptr<ClipStore>(new ClipStore(std::move(db), std::move(assets)));
}

} // namespace orvel
