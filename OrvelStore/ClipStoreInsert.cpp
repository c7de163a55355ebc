/*
 * Stores a captured clip, either as a new row or by bumping the live row that has the same content
 * hash. insert() seals the content first when a cipher is given, has large data and preview images
 * written to files, and then changes the rows in one transaction. The files thus exist before a
 * row names them, and a shared hold on asset writes spans that gap when writesAssets() asks for
 * it. Files that a repeated copy did not need go to removeUnreferencedAssets(), which deletes them
 * or, during a batch, queues their names.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Detection/ClassifiedClip.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelStore/ClipCipher.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreSQL.h"
#include "OrvelStore/Try.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <utility>

namespace orvel {
namespace {

// Characters of the plain text kept as the clip's preview.
constexpr std::size_t previewTextCharacters = 4096;

bool hasPreviewAsset(ClipKind kind) {
    return kind == ClipKind::image || kind == ClipKind::screenshot;
}

// Tells insert() whether to take the hold before it prepares anything. An image or screenshot
// counts whatever its size, since a preview file may be written for it; another kind needs a
// representation larger than inlineLimit.
bool writesAssets(const ClipDraft& draft, ClipKind kind) {
    if (hasPreviewAsset(kind)) {
        return true;
    }
    for (const ClipItem& item : draft.items) {
        for (const ClipRepresentation& representation : item.representations) {
            if (static_cast<std::int64_t>(representation.data.size()) > ClipStore::inlineLimit) {
                return true;
            }
        }
    }
    return false;
}

// A header read of a row written by the same transaction cannot miss it; if it does, the write
// is not trusted either.
SQLiteError missingRow() {
    return SQLiteError::fromCode(SQLITE_INTERNAL, "the clip just written could not be read back");
}

} // namespace

// A null sealWith stores the clip in plain. With a cipher the clip is sealed, unless its content
// is already stored: a locked row is only bumped, and a plain one stays plain until the caller
// locks it. The outcome is inserted for a new row and bumped for an existing one.
StoreResult<ClipStore::InsertResult> ClipStore::insert(const ClipDraft& draft, const ClassifiedClip& classified,
                                                       const ClipCipher* sealWith) {
    const std::optional<std::string_view> previewText =
        draft.plainText ? std::optional(StoreSQL::prefixCharacters(*draft.plainText, previewTextCharacters))
                        : std::nullopt;
    // A clip to be locked is sealed before anything of it is written: its row, its asset files
    // and the log never hold its content in plain, not even until a later lock.
    std::optional<SealedClip> sealed;
    if (sealWith != nullptr) {
        ORVEL_TRY_ASSIGN(sealed, seal(classified.title,
                                      previewText ? std::optional<std::string>(*previewText) : std::nullopt,
                                      classified.metadata, classified.searchBody, draft.items, *sealWith));
    }
    // prepareReps() sees only this view: the encrypted copies when sealing, the draft's own items
    // otherwise. It owns nothing and points into sealed or draft, which both live until insert()
    // returns.
    const std::span<const ClipItem> items = sealed ? std::span<const ClipItem>(sealed->items) : draft.items;

    // Held from the first asset write until the rows naming the files have committed.
    std::shared_lock<std::shared_mutex> assetWrites;
    if (writesAssets(draft, classified.kind)) {
        assetWrites = holdAssetWrites();
    }
    ORVEL_TRY_ASSIGN(const auto reps, prepareReps(items));
    // A locked clip has no plain preview image.
    std::optional<std::string> preview;
    if (!sealed) {
        ORVEL_TRY_ASSIGN(preview, previewAsset(classified.kind, draft.items));
    }
    const std::string meta = StoreSQL::metadataJSON(classified.metadata);
    const Date at = draft.capturedAt;
    const std::optional<std::string_view> bundleID = draft.source.bundleID;
    const std::optional<std::string_view> appName = draft.source.appName;
    const std::optional<std::string_view> pageTitle = draft.source.pageTitle;
    const std::optional<std::string_view> url =
        draft.source.url ? std::optional<std::string_view>(draft.source.url->absoluteString()) : std::nullopt;
    // Stored with sealed rows too, and unchanged by lock(), so copying the same content again
    // finds a locked clip without opening it.
    const ByteView contentHash(classified.contentHash);

    bool repsUnused = false;
    auto result = db_->write([&](Database& db) -> StoreResult<InsertResult> {
        std::optional<std::int64_t> existing;
        bool locked = false;
        {
            // A clip in the trash does not match, so copying its content again goes to one of the
            // insert branches.
            ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT id, locked FROM clip WHERE content_hash = ? AND "
                                                    "deleted_at IS NULL LIMIT 1"));
            ORVEL_TRY_ASSIGN(const bool found, select->bind(1, contentHash).step());
            if (found) {
                existing = select->int64(0);
                locked = select->flag(1);
            }
        }

        InsertResult::Outcome outcome = InsertResult::Outcome::bumped;
        std::int64_t id = 0;
        // This test comes before the one on sealed because a locked row must win whether or not a
        // cipher was given. The plain update further down would put readable text back into it.
        if (existing && locked) {
            // A sealed clip keeps everything locking left; only its use is counted.
            id = *existing;
            repsUnused = true;
            ORVEL_TRY_ASSIGN(auto update,
                             db.cached("UPDATE clip SET last_used_at = ?, copy_count = copy_count + 1 "
                                       "WHERE id = ?"));
            ORVEL_TRY(update->bindAll(at, id).run());
        } else if (existing && sealed) {
            // The same content is stored in plain already: it takes the new use and source, and
            // the caller seals it; nothing of the capture is written again.
            id = *existing;
            repsUnused = true;
            ORVEL_TRY_ASSIGN(auto update,
                             db.cached("UPDATE clip SET last_used_at = ?, copy_count = copy_count + 1, "
                                       "source_bundle_id = ?, source_app_name = ?, source_url = ?, "
                                       "source_title = ? WHERE id = ?"));
            ORVEL_TRY(update->bindAll(at, bundleID, appName, url, pageTitle, id).run());
        } else if (existing) {
            // The row keeps its uuid, kind and created_at, while the new capture replaces its
            // title, preview, source and representations.
            id = *existing;
            ORVEL_TRY_ASSIGN(
                auto update,
                db.cached("UPDATE clip SET last_used_at = ?, copy_count = copy_count + 1, title = ?, "
                          "preview_text = ?,\n  source_bundle_id = ?, source_app_name = ?, source_url = "
                          "?, source_title = ?, byte_size = ?, meta = ?,\n  preview_asset = ?\nWHERE id "
                          "= ?"));
            ORVEL_TRY(update
                          ->bindAll(at, classified.title, previewText, bundleID, appName, url, pageTitle,
                                    draft.byteSize(), meta, preview, id)
                          .run());
            ORVEL_TRY(replaceReps(db, reps, id));
        } else if (sealed) {
            outcome = InsertResult::Outcome::inserted;
            // As lock() leaves a row: no title, preview, page or full-text row in plain.
            ORVEL_TRY_ASSIGN(
                auto insert,
                db.cached("INSERT INTO clip (uuid, kind, title, created_at, last_used_at, source_bundle_id, "
                          "source_app_name, content_hash, byte_size, meta, locked, locked_payload)\nVALUES "
                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)"));
            ORVEL_TRY(insert
                          ->bindAll(Uuid::random().uuidString(), rawValue(classified.kind), lockedTitle, at, at,
                                    bundleID, appName, contentHash, draft.byteSize(), sealed->rowMeta,
                                    ByteView(sealed->payload))
                          .run());
            // Read before insertReps(), whose own inserts would change the last row id of the
            // connection.
            id = db.lastInsertRowId();
            ORVEL_TRY(insertReps(db, reps, id));
        } else {
            outcome = InsertResult::Outcome::inserted;
            ORVEL_TRY_ASSIGN(
                auto insert,
                db.cached("INSERT INTO clip (uuid, kind, title, preview_text, created_at, last_used_at, "
                          "source_bundle_id, source_app_name,\n  source_url, source_title, "
                          "content_hash, byte_size, meta, preview_asset)\nVALUES (?, ?, ?, ?, ?, ?, ?, "
                          "?, ?, ?, ?, ?, ?, ?)"));
            ORVEL_TRY(insert
                          ->bindAll(Uuid::random().uuidString(), rawValue(classified.kind), classified.title,
                                    previewText, at, at, bundleID, appName, url, pageTitle, contentHash,
                                    draft.byteSize(), meta, preview)
                          .run());
            id = db.lastInsertRowId();
            ORVEL_TRY(insertReps(db, reps, id));
        }
        // Only the plain update and the plain insert get past this test. A locked clip must not
        // regain searchable text, and a plain clip met by a sealed capture keeps its entry until
        // the caller locks it, so that lock() can put it into the payload.
        if (!locked && !sealed) {
            ORVEL_TRY(setSearchBody(db, id, classified.searchBody));
        }
        ORVEL_TRY_ASSIGN(auto header, fetchHeader(db, id));
        if (!header) {
            return std::unexpected(missingRow());
        }
        return InsertResult{outcome, std::move(*header)};
    });
    // The clean-up below may take assetGuard_ exclusively, so the shared hold has to end first; by
    // now the rows are committed or given up.
    assetWrites = {};

    std::vector<std::string> written;
    for (const PreparedRep& rep : reps) {
        if (rep.asset) {
            written.push_back(*rep.asset);
        }
    }
    if (preview) {
        written.push_back(*preview);
    }
    if (written.empty()) {
        return result;
    }
    // With an open batch, a successful write that used its files records them as written. If the
    // write failed or the files were not needed, the batch gets the names as unused instead.
    // Without a batch, the clean-up runs just when repsUnused is set.
    if (BatchAssets* batch = openBatch(); batch != nullptr && result && !repsUnused) {
        // Deleted again should the batch be rolled back.
        batch->written.insert(batch->written.end(), written.begin(), written.end());
    } else if (repsUnused || batch != nullptr) {
        // Files written for a capture that no row took: for a sealed clip they are its content
        // in plain, and for any other they are waste. (A failed insert outside a batch leaves
        // its files to the launch's sweep.)
        removeUnreferencedAssets(written);
    }
    return result;
}

// Turns items into rows for clip_rep, numbered by position. Two items with two and one
// representations give (0, 0), (0, 1) and (1, 0). Large data goes to its file at once, before a
// row names it.
StoreResult<std::vector<ClipStore::PreparedRep>>
ClipStore::prepareReps(std::span<const ClipItem> items) const {
    std::vector<PreparedRep> reps;
    for (std::size_t item = 0; item < items.size(); ++item) {
        const auto& representations = items[item].representations;
        for (std::size_t ord = 0; ord < representations.size(); ++ord) {
            const ClipRepresentation& representation = representations[ord];
            PreparedRep rep{static_cast<std::int64_t>(item),
                            static_cast<std::int64_t>(ord),
                            representation.type,
                            std::nullopt,
                            std::nullopt,
                            static_cast<std::int64_t>(representation.data.size())};
            // Data of exactly inlineLimit bytes stays in the row; one byte more goes to a file.
            // One of inlineData and asset is set, never both.
            if (rep.size <= inlineLimit) {
                // A view, not a copy: the items must stay alive and unchanged until insertReps()
                // has bound the row.
                rep.inlineData = ByteView(representation.data);
            } else {
                ORVEL_TRY_ASSIGN(rep.asset, assets_.write(representation.data,
                                                          AssetStore::fileExtension(representation.type)));
            }
            reps.push_back(std::move(rep));
        }
    }
    return reps;
}

// An image clip that offers none of the known image types gets no preview, and that is not an
// error; a failed file write is.
StoreResult<std::optional<std::string>> ClipStore::previewAsset(ClipKind kind,
                                                                std::span<const ClipItem> items) const {
    if (!hasPreviewAsset(kind)) {
        return std::optional<std::string>();
    }
    // The order of imageTypes decides before the order of items. If the first type is found only
    // in the second item, that one is used even when the first item offers a later type.
    for (const std::string_view type : PasteboardTypes::imageTypes) {
        for (const ClipItem& item : items) {
            if (const auto data = item.dataFor(type)) {
                ORVEL_TRY_ASSIGN(auto name, assets_.write(*data, AssetStore::fileExtension(type)));
                return std::optional<std::string>(std::move(name));
            }
        }
    }
    return std::optional<std::string>();
}

StoreResult<void> ClipStore::insertReps(Database& db, std::span<const PreparedRep> reps,
                                        std::int64_t clipID) {
    ORVEL_TRY_ASSIGN(auto insert,
                     db.cached("INSERT INTO clip_rep (clip_id, item_index, ord, uti, inline, asset_path, "
                               "byte_size) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const PreparedRep& rep : reps) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, and this
        // one serves every row.
        insert->reset();
        ORVEL_TRY(
            insert->bindAll(clipID, rep.item, rep.ord, rep.type, rep.inlineData, rep.asset, rep.size).run());
    }
    return {};
}

// Swaps the clip's representations and drops its search text, and so has to run inside the
// caller's transaction. lock() relies on the cleared search text; insert() and unlock() write it
// again afterwards.
StoreResult<void> ClipStore::replaceReps(Database& db, std::span<const PreparedRep> reps,
                                         std::int64_t clipID) const {
    ORVEL_TRY_ASSIGN(auto removeReps, db.cached("DELETE FROM clip_rep WHERE clip_id = ?"));
    ORVEL_TRY(removeReps->bind(1, clipID).run());
    ORVEL_TRY(insertReps(db, reps, clipID));
    return setSearchBody(db, clipID, std::nullopt);
}

void ClipStore::removeUnreferencedAssets(const std::vector<std::string>& names) const {
    if (BatchAssets* batch = openBatch()) {
        batch->unused.insert(batch->unused.end(), names.begin(), names.end());
        return;
    }
    // Exclusive, so it waits for writers that have created files but not yet committed the rows
    // naming them. Without it such a file would look unreferenced.
    std::unique_lock collection(assetGuard_);
    // The metadata test is a plain text search: a name that merely appears there is kept, which
    // can only keep a file too many.
    auto unreferenced = db_->read([&](Database& db) -> StoreResult<std::vector<std::string>> {
        ORVEL_TRY_ASSIGN(auto select,
                         db.cached("SELECT EXISTS (SELECT 1 FROM clip_rep WHERE asset_path = ?1) OR "
                                   "EXISTS (SELECT 1 FROM clip WHERE preview_asset = ?1 OR "
                                   "instr(meta, ?1) > 0)"));
        std::vector<std::string> result;
        for (const std::string& name : names) {
            select->reset();
            ORVEL_TRY_ASSIGN(const bool row, select->bind(1, name).step());
            // A file goes only on a definite no; should the select give no row, it is kept.
            if (row && !select->flag(0)) {
                result.push_back(name);
            }
        }
        return result;
    });
    if (!unreferenced) {
        return; // kept until a later collection can tell
    }
    for (const std::string& name : *unreferenced) {
        if (const auto file = assets_.path(name)) {
            std::error_code ignored;
            std::filesystem::remove(*file, ignored);
        }
    }
}

} // namespace orvel
