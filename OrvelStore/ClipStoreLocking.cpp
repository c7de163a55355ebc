/*
 * Locks and unlocks stored clips. seal() packs the title, preview, metadata and search text into
 * one encrypted JSON payload and encrypts each representation; lock() puts these in place of the
 * plain row, and unlock() opens them and writes the plain form back. Both do their cipher work
 * first, then write files under the hold on asset writes, change the rows in one transaction, and
 * collect old files only after the hold has ended. The locked flag is tested again inside that
 * transaction, so a call that was overtaken changes no row.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelStore/ClipCipher.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreSQL.h"
#include "OrvelStore/Try.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace orvel {
namespace {

// The sealed record of a locked clip: what the row no longer shows in plain.
struct LockedPayload {
    std::string title;
    std::optional<std::string> previewText;
    // The full metadata; the row itself keeps just the pixel size while locked.
    ClipMetadata meta;
    std::optional<std::string> previewAsset; // never written; kept for the record's form
    std::optional<std::string> searchBody;   // absent when the clip had no full-text row
};

// Title and metadata are always written and absent optional values are left out, which is the form
// decodePayload() accepts. Both must use the same keys: after renaming one, payloads already
// stored would lose the field or fail to decode.
std::string encodePayload(const LockedPayload& payload) {
    nlohmann::json json = nlohmann::json::object();
    json["title"] = payload.title;
    if (payload.previewText) {
        json["previewText"] = *payload.previewText;
    }
    json["meta"] = payload.meta;
    if (payload.previewAsset) {
        json["previewAsset"] = *payload.previewAsset;
    }
    if (payload.searchBody) {
        json["searchBody"] = *payload.searchBody;
    }
    // Stored text that is not valid UTF-8 is written with U+FFFD, as the row's metadata is.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Text that does not parse counts as corrupted data. A missing title or meta is an error, while
// the other three fields may be absent.
std::expected<LockedPayload, DecodingError> decodePayload(ByteView bytes) {
    using namespace JsonDecoding;
    const auto parsed = StrictJSON::parse(asText(bytes));
    if (!parsed) {
        return std::unexpected(DecodingError::dataCorrupted);
    }
    const Json& json = *parsed;
    ORVEL_TRY(requireObject(json));
    LockedPayload payload;
    ORVEL_TRY_ASSIGN(payload.title, requiredField(json, "title", readString));
    ORVEL_TRY_ASSIGN(payload.previewText, optionalField(json, "previewText", readString));
    ORVEL_TRY_ASSIGN(payload.meta, requiredField(json, "meta", [](const Json& value) {
                         return decodeClipMetadata(value);
                     }));
    ORVEL_TRY_ASSIGN(payload.previewAsset, optionalField(json, "previewAsset", readString));
    ORVEL_TRY_ASSIGN(payload.searchBody, optionalField(json, "searchBody", readString));
    return payload;
}

// The opened payload of a locked clip; none when the clip is missing, not locked or has no
// payload.
StoreResult<std::optional<LockedPayload>> readLockedPayload(const DatabasePool& pool, std::int64_t id,
                                                            const ClipCipher& cipher) {
    ORVEL_TRY_ASSIGN(const auto sealed, pool.read([&](Database& db) -> StoreResult<std::optional<Bytes>> {
        ORVEL_TRY_ASSIGN(auto select,
                         db.cached("SELECT locked_payload FROM clip WHERE id = ? AND locked = 1"));
        ORVEL_TRY_ASSIGN(const bool found, select->bind(1, id).step());
        if (!found || select->isNull(0)) {
            return std::optional<Bytes>();
        }
        const ByteView bytes = select->blob(0);
        // Copied, because SQLite's blob memory is valid only until the statement moves on, and the
        // bytes are opened after the read has ended.
        return std::optional<Bytes>(std::in_place, bytes.begin(), bytes.end());
    }));
    if (!sealed) {
        return std::optional<LockedPayload>();
    }
    // A payload that cannot be opened or decoded is an error, not an empty result, so unlock()
    // stops instead of taking the clip for a plain one.
    ORVEL_TRY_ASSIGN(const Bytes plain, cipher.open(*sealed));
    ORVEL_TRY_ASSIGN(LockedPayload payload, decodePayload(plain));
    return std::optional<LockedPayload>(std::move(payload));
}

} // namespace

// Touches neither rows nor asset files, so insert() and lock() can call it before writing
// anything. One failed cipher call fails the whole.
StoreResult<ClipStore::SealedClip> ClipStore::seal(const std::string& title,
                                                   const std::optional<std::string>& previewText,
                                                   const ClipMetadata& metadata,
                                                   const std::optional<std::string>& searchBody,
                                                   std::span<const ClipItem> items, const ClipCipher& cipher) {
    SealedClip sealed;
    const LockedPayload payload{title, previewText, metadata, std::nullopt, searchBody};
    ORVEL_TRY_ASSIGN(sealed.payload, cipher.seal(asBytes(encodePayload(payload))));
    sealed.items.reserve(items.size());
    for (const ClipItem& item : items) {
        ClipItem& sealedItem = sealed.items.emplace_back();
        for (const ClipRepresentation& representation : item.representations) {
            // Each representation is sealed by itself and keeps its type and position, so
            // decryptedItems() can open them one by one.
            ORVEL_TRY_ASSIGN(Bytes data, cipher.seal(representation.data));
            sealedItem.representations.push_back({representation.type, std::move(data)});
        }
    }
    // Starts empty and takes over two fields only: a 1920 by 1080 image still shows its size in
    // the row, and the rest of the metadata is in the payload alone.
    ClipMetadata rowMetadata;
    rowMetadata.pixelWidth = metadata.pixelWidth;
    rowMetadata.pixelHeight = metadata.pixelHeight;
    sealed.rowMeta = StoreSQL::metadataJSON(rowMetadata);
    return sealed;
}

// Does nothing, and reports success, for a row that is missing or already locked. A locked row
// keeps its content hash and byte size, so insert() still recognises a later copy of the same
// content.
StoreResult<void> ClipStore::lock(std::int64_t id, const ClipCipher& cipher) {
    ORVEL_TRY_ASSIGN(const std::vector<ClipItem> plainItems, items(id));
    ORVEL_TRY_ASSIGN(
        const auto searchBody, db_->read([&](Database& db) -> StoreResult<std::optional<std::string>> {
            // Comes before the select, so that a body still staged is found in clip_fts and
            // reaches the payload.
            ORVEL_TRY(indexStagedBodies(db));
            ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT body FROM clip_fts WHERE rowid = ?"));
            ORVEL_TRY_ASSIGN(const bool found, select->bind(1, id).step());
            // No row and a NULL body both give no text; unlock() then indexes the title instead.
            return found ? select->optionalText(0) : std::nullopt;
        }));
    struct Row {
        std::string title;
        std::optional<std::string> previewText;
        std::optional<std::string> meta;
        bool locked = false;
    };
    ORVEL_TRY_ASSIGN(const auto row, db_->read([&](Database& db) -> StoreResult<std::optional<Row>> {
        ORVEL_TRY_ASSIGN(
            auto select,
            db.cached("SELECT title, preview_text, meta, preview_asset, locked FROM clip WHERE id = ?"));
        ORVEL_TRY_ASSIGN(const bool found, select->bind(1, id).step());
        if (!found) {
            return std::optional<Row>();
        }
        return std::optional<Row>(Row{std::string(select->text(0)), select->optionalText(1),
                                      select->optionalText(2), select->flag(4)});
    }));
    if (!row || row->locked) {
        return {};
    }

    // Every cipher call happens before anything is written, so a failing one leaves the clip
    // exactly as it was.
    ORVEL_TRY_ASSIGN(const SealedClip sealed, seal(row->title, row->previewText, StoreSQL::decodeMetadata(row->meta),
                                                   searchBody, plainItems, cipher));

    {
        const auto assetWrites = holdAssetWrites();
        ORVEL_TRY_ASSIGN(const auto reps, prepareReps(sealed.items));
        ORVEL_TRY(db_->write([&](Database& db) -> StoreResult<void> {
            // Only a plain clip is sealed: a lock that ran meanwhile is not sealed over.
            ORVEL_TRY_ASSIGN(
                auto update,
                db.cached("UPDATE clip SET locked = 1, locked_payload = ?, title = ?, "
                          "preview_text = NULL, meta = ?, preview_asset = NULL, ocr_text = NULL, "
                          "source_url = NULL, source_title = NULL WHERE id = ? AND locked = 0"));
            ORVEL_TRY(update->bindAll(ByteView(sealed.payload), lockedTitle, sealed.rowMeta, id).run());
            // The clip was locked or removed since it was read. Its representations must not be
            // replaced: they may already be sealed to go with another payload.
            if (db.changes() == 0) {
                return {};
            }
            return replaceReps(db, reps, id);
        }));
    }
    // The plain asset files go now, unless another clip still refers to them.
    collectAssets();
    return {};
}

StoreResult<void> ClipStore::unlock(std::int64_t id, const ClipCipher& cipher) {
    ORVEL_TRY_ASSIGN(const auto payload, readLockedPayload(*db_, id, cipher));
    if (!payload) {
        return {};
    }
    // Opened completely before the write, so a failure here leaves the clip locked as it was.
    ORVEL_TRY_ASSIGN(const std::vector<ClipItem> opened, decryptedItems(id, cipher));
    const std::string meta = StoreSQL::metadataJSON(payload->meta);
    const std::string_view body =
        payload->searchBody ? std::string_view(*payload->searchBody) : payload->title;

    {
        const auto assetWrites = holdAssetWrites();
        ORVEL_TRY_ASSIGN(const auto reps, prepareReps(opened));
        ORVEL_TRY_ASSIGN(const auto current, header(id));
        // lock() cleared the preview image, so it is made again from the opened items. A clip that
        // has vanished counts as text, for which no file is written.
        ORVEL_TRY_ASSIGN(const auto preview, previewAsset(current ? current->kind : ClipKind::text, opened));
        ORVEL_TRY(db_->write([&](Database& db) -> StoreResult<void> {
            ORVEL_TRY_ASSIGN(auto update,
                             db.cached("UPDATE clip SET locked = 0, locked_payload = NULL, title = ?, "
                                       "preview_text = ?, meta = ?, preview_asset = ? WHERE id = ? AND "
                                       "locked = 1"));
            ORVEL_TRY(update->bindAll(payload->title, payload->previewText, meta, preview, id).run());
            if (db.changes() == 0) {
                return {};
            }
            // A locked clip has no full-text row; one left by anything else would block the insert.
            ORVEL_TRY(replaceReps(db, reps, id));
            // Has to follow replaceReps(), which clears the search text.
            return setSearchBody(db, id, body);
        }));
    }
    // The sealed asset files go now.
    collectAssets();
    return {};
}

// Expects a locked clip, since every stored representation is put through the cipher. The first
// that fails to open ends the call with an error and no partial list.
StoreResult<std::vector<ClipItem>> ClipStore::decryptedItems(std::int64_t id,
                                                             const ClipCipher& cipher) const {
    ORVEL_TRY_ASSIGN(std::vector<ClipItem> stored, items(id));
    for (ClipItem& item : stored) {
        for (ClipRepresentation& representation : item.representations) {
            ORVEL_TRY_ASSIGN(Bytes plain, cipher.open(representation.data));
            representation.data = std::move(plain);
        }
    }
    return stored;
}

// Opens the payload for showing and leaves the row locked. The representations are not opened, and
// an empty result means there was no locked payload to read.
StoreResult<std::optional<ClipStore::LockedPreview>>
ClipStore::lockedPreview(std::int64_t id, const ClipCipher& cipher) const {
    ORVEL_TRY_ASSIGN(auto payload, readLockedPayload(*db_, id, cipher));
    if (!payload) {
        return std::optional<LockedPreview>();
    }
    return std::optional<LockedPreview>(
        LockedPreview{std::move(payload->title), std::move(payload->previewText), std::move(payload->meta)});
}

// Either sign counts, the flag or a payload, so a row with just one of them is still reported.
StoreResult<bool> ClipStore::hasLockedClips() const {
    return db_->read([](Database& db) -> StoreResult<bool> {
        ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT EXISTS (SELECT 1 FROM clip WHERE locked = 1 OR "
                                                "locked_payload IS NOT NULL)"));
        ORVEL_TRY_ASSIGN(const bool found, select->step());
        return found && select->flag(0);
    });
}

} // namespace orvel
