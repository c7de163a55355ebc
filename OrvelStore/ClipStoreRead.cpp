/*
 * Answers the store's reads of headers, items, texts and full-text matches, and makes three small
 * changes to a clip: last use, pin and protection. Public methods run a lambda inside a pool read
 * or write, where file-local helpers step cached statements; ClipStoreSnapshot runs the same
 * helpers on its own session. Content takes two steps: rows are copied out of the statement during
 * the read, then groupItems fetches asset files for rows without inline data and forms the items.
 * Where clip_fts is read, indexStagedBodies runs first in the same read.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStoreSnapshot.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/Try.h"

#include <sqlite3.h>

#include <array>
#include <string>
#include <utility>

namespace orvel {
namespace {

// The trigram index cannot match a term shorter than three characters; such terms are left to
// the caller's in-memory matching.
constexpr std::size_t shortestFullTextTerm = 3;

// One phrase of the full-text query language: the term in double quotes with its own double
// quotes doubled. Inside a phrase every other character is plain text.
std::string quotedPhrase(std::string_view term) {
    // The reserve covers the two outer quotes; doubled inner ones may grow the string further. The
    // term say "hi" comes out as "say ""hi""" with the outer quotes included.
    std::string phrase;
    phrase.reserve(term.size() + 2);
    phrase += '"';
    for (const char c : term) {
        if (c == '"') {
            phrase += '"';
        }
        phrase += c;
    }
    phrase += '"';
    return phrase;
}

// Shared by the store and the snapshot, which differ in the makeHeader they pass. Both call it
// inside one read, so the count and the three lists describe the same state.
StoreResult<std::vector<ClipHeader>> readAllHeaders(Database& db, ClipHeader (*makeHeader)(const Statement&)) {
    // History order is "ORDER BY pinned DESC, pinned_order, last_used_at DESC". In one statement
    // that order sorts the whole history; in three, by the sign of the flag, the unpinned clips
    // come straight from the clip_live index and only the few pinned ones are sorted.
    static const std::array<std::string, 3> parts = [] {
        const std::string select =
            "SELECT " + std::string(ClipStore::headerColumns) + " FROM clip WHERE deleted_at IS NULL AND ";
        const std::string pinnedOrder = " ORDER BY pinned DESC, pinned_order, last_used_at DESC";
        // The array order is the result order: positive flags, then zero, then negative, as
        // "pinned DESC" would give. Swapping entries would reorder the history.
        return std::array<std::string, 3>{select + "pinned > 0" + pinnedOrder,
                                          select + "pinned = 0 ORDER BY last_used_at DESC",
                                          select + "pinned < 0" + pinnedOrder};
    }();
    std::vector<ClipHeader> headers;
    {
        // The count serves just to size the vector once, yet a failure here still fails the read.
        // The inner block releases the statement before the lists are read.
        ORVEL_TRY_ASSIGN(auto count, db.cached("SELECT COUNT(*) FROM clip WHERE deleted_at IS NULL"));
        ORVEL_TRY_ASSIGN(const bool counted, count->step());
        if (counted) {
            headers.reserve(static_cast<std::size_t>(count->int64(0)));
        }
    }
    for (const std::string& sql : parts) {
        ORVEL_TRY_ASSIGN(auto select, db.cached(sql));
        for (;;) {
            ORVEL_TRY_ASSIGN(const bool more, select->step());
            if (!more) {
                break;
            }
            headers.push_back(makeHeader(*select));
        }
    }
    return headers;
}

// A clip_rep row copied out of its statement, so that it outlives the transaction. The bytes are
// either inline or in the named asset file; a row with neither is dropped by groupItems.
struct ItemRow {
    std::int64_t itemIndex;
    std::string type;
    std::optional<Bytes> inlineData;
    std::optional<std::string> assetName;
};

// An id without rows gives an empty list, not an error. The ORDER BY is a precondition of
// groupItems, which compares a row's index just with that of the item it is filling.
StoreResult<std::vector<ItemRow>> readItemRows(Database& db, std::int64_t id) {
    ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT item_index, uti, inline, asset_path FROM clip_rep "
                                            "WHERE clip_id = ? ORDER BY item_index, ord"));
    select->bind(1, id);
    std::vector<ItemRow> result;
    for (;;) {
        ORVEL_TRY_ASSIGN(const bool more, select->step());
        if (!more) {
            return result;
        }
        // Text and blobs are copied here because SQLite's column memory is valid only until the
        // next step.
        ItemRow row{select->int64(0), std::string(select->text(1)), std::nullopt, select->optionalText(3)};
        // SQLite hands out a null pointer for an empty blob as well as for NULL, so the column's
        // type has to decide. An empty blob becomes present but empty data and is kept.
        if (!select->isNull(2)) {
            const ByteView data = select->blob(2);
            row.inlineData.emplace(data.begin(), data.end());
        }
        result.push_back(std::move(row));
    }
}

// Rows come ordered by item index: a new index starts a new item. Representations whose asset
// file cannot be read are left out; items whose every representation was dropped never appear,
// so later ones move up.
std::vector<ClipItem> groupItems(std::vector<ItemRow> rows, const AssetStore& assets) {
    std::vector<ClipItem> groups;
    std::optional<std::int64_t> currentIndex;
    for (ItemRow& row : rows) {
        // Inline bytes win; the asset file is opened only when the inline column was NULL.
        std::optional<Bytes> data = std::move(row.inlineData);
        if (!data && row.assetName) {
            if (auto file = assets.read(*row.assetName)) {
                data = std::move(*file);
            }
        }
        if (!data) {
            continue;
        }
        // This test comes after the drop above, so a group is opened only when there is a
        // representation to put in it, and texts() can rely on front(). Readable rows with indexes
        // 0, 0, 2 give two items, the first with two representations; the unset index differs from
        // the first row's.
        if (currentIndex != row.itemIndex) {
            groups.emplace_back();
            currentIndex = row.itemIndex;
        }
        groups.back().representations.push_back({std::move(row.type), std::move(*data)});
    }
    return groups;
}

// A missing clip and a clip whose preview is NULL both give nullopt; the caller cannot tell them
// apart.
StoreResult<std::optional<std::string>> readPreviewText(Database& db, std::int64_t id) {
    ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT preview_text FROM clip WHERE id = ?"));
    ORVEL_TRY_ASSIGN(const bool found, select->bind(1, id).step());
    return found ? select->optionalText(0) : std::nullopt;
}

} // namespace

StoreResult<std::optional<ClipHeader>> ClipStore::header(std::int64_t id) const {
    return db_->read([&](Database& db) { return fetchHeader(db, id); });
}

StoreResult<std::vector<ClipHeader>> ClipStore::allHeaders() const {
    return db_->read([&](Database& db) { return readAllHeaders(db, &ClipStore::makeHeader); });
}

// The first call, without a cursor, returns the live count, the clips with a positive flag and the
// first unpinned ones. Later calls pass the previous page's next. A page without next is the last.
// Pinned rows come on top of the limit, and each call is a read of its own, so changes made
// between pages show.
StoreResult<ClipStore::HeaderPage> ClipStore::headerPage(std::optional<HeaderCursor> after,
                                                        std::size_t limit) const {
    // Each statement walks the clip_live index in its own order (last use descending, then
    // rowid), so a page costs its own rows and no sort of the history.
    static const std::string select =
        "SELECT " + std::string(headerColumns) + " FROM clip WHERE deleted_at IS NULL AND ";
    static const std::string pinnedOrder = " ORDER BY pinned DESC, pinned_order, last_used_at DESC";
    static const std::string pinnedSQL = select + "pinned > 0" + pinnedOrder;
    static const std::string negativeSQL = select + "pinned < 0" + pinnedOrder;
    static const std::string newestSQL = select + "pinned = 0 ORDER BY last_used_at DESC, id LIMIT ?";
    // Resumes right behind the cursor. After (100, 7), a row at 100 with id 8 qualifies, one at
    // 100 with id 7 or lower does not, and one at 99 does whatever its id. The plain upper bound
    // on last_used_at gives the index walk its starting point; the NOT removes the ties already
    // delivered.
    static const std::string afterSQL =
        select + "pinned = 0 AND last_used_at <= ?1 AND NOT (last_used_at = ?1 AND id <= ?2) "
                 "ORDER BY last_used_at DESC, id LIMIT ?3";
    // At least one row is asked for. With a limit of 0, zero rows would count as a full page
    // below, and back() could meet an empty list.
    const auto rowLimit = static_cast<std::int64_t>(std::max<std::size_t>(limit, 1));
    return db_->read([&](Database& db) -> StoreResult<HeaderPage> {
        HeaderPage page;
        // Appends to the one page, whichever statement runs; the caller's counter keeps unpinned
        // rows apart from pinned ones.
        const auto readAll = [&](Statement& statement, std::int64_t& count) -> StoreResult<void> {
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, statement.step());
                if (!more) {
                    return {};
                }
                page.headers.push_back(makeHeader(statement));
                ++count;
            }
        };
        std::int64_t ignored = 0;
        if (!after) {
            ORVEL_TRY_ASSIGN(auto count, db.cached("SELECT COUNT(*) FROM clip WHERE deleted_at IS NULL"));
            ORVEL_TRY_ASSIGN(const bool counted, count->step());
            // Clamped at zero before the cast, since a negative number would turn into a huge
            // unsigned one.
            page.liveClips = counted ? static_cast<std::size_t>(std::max<std::int64_t>(count->int64(0), 0)) : 0;
            ORVEL_TRY_ASSIGN(auto pinned, db.cached(pinnedSQL));
            ORVEL_TRY(readAll(*pinned, ignored));
        }
        std::int64_t unpinned = 0;
        if (after) {
            ORVEL_TRY_ASSIGN(auto next, db.cached(afterSQL));
            next->bindAll(after->lastUsedAt, after->id, rowLimit);
            ORVEL_TRY(readAll(*next, unpinned));
        } else {
            ORVEL_TRY_ASSIGN(auto newest, db.cached(newestSQL));
            newest->bindAll(rowLimit);
            ORVEL_TRY(readAll(*newest, unpinned));
        }
        // A full page means there may be more. With exactly 50 unpinned clips and a limit of 50,
        // next is set and the following page finds no unpinned row. The last header is an unpinned
        // one, because those rows were appended last and rowLimit is at least 1.
        if (unpinned == rowLimit) {
            const ClipHeader& last = page.headers.back();
            page.next = HeaderCursor{last.lastUsedAt, last.id};
            return page;
        }
        // Reached only once the unpinned rows have run out, so the negative flags close the last
        // page, as they close allHeaders().
        ORVEL_TRY_ASSIGN(auto negative, db.cached(negativeSQL));
        ORVEL_TRY(readAll(*negative, ignored));
        return page;
    });
}

// Ids that are unknown or in the trash are left out silently. There is no ORDER BY, so callers
// must match results by id rather than by position. An id given twice within one chunk comes back
// once, but in two chunks it comes back twice.
StoreResult<std::vector<ClipHeader>> ClipStore::liveHeaders(std::span<const std::int64_t> ids) const {
    // A fixed number of places keeps the SQL text constant, so one cached statement serves lists
    // of every length.
    static constexpr std::size_t chunk = 256;
    static const std::string sql = [] {
        // "+deleted_at": by the primary key. Without statistics SQLite would walk clip_live's
        // every live row to test each against the list.
        std::string text = "SELECT " + std::string(headerColumns) + " FROM clip WHERE +deleted_at IS NULL AND id IN (";
        for (std::size_t i = 0; i < chunk; ++i) {
            text += i == 0 ? "?" : ",?";
        }
        return text + ")";
    }();
    return db_->read([&](Database& db) -> StoreResult<std::vector<ClipHeader>> {
        std::vector<ClipHeader> headers;
        ORVEL_TRY_ASSIGN(auto select, db.cached(sql));
        for (std::size_t start = 0; start < ids.size(); start += chunk) {
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            select->reset();
            // Unused places repeat the chunk's first id: IN ignores the repeats.
            for (std::size_t i = 0; i < chunk; ++i) {
                // With 300 ids the second chunk starts at 256: places 1 to 44 take ids 256 to 299,
                // and the other 212 repeat id 256. The loop condition guarantees that ids[start]
                // exists.
                select->bind(static_cast<int>(i + 1), ids[start + i < ids.size() ? start + i : start]);
            }
            for (;;) {
                ORVEL_TRY_ASSIGN(const bool more, select->step());
                if (!more) {
                    break;
                }
                headers.push_back(makeHeader(*select));
            }
        }
        return headers;
    });
}

StoreResult<std::vector<ClipItem>> ClipStore::items(std::int64_t id) const {
    // Rows first; asset files are read after the transaction has ended.
    auto rows = db_->read([&](Database& db) { return readItemRows(db, id); });
    // Only a database error fails the call; an unreadable asset file merely costs its
    // representation.
    if (!rows) {
        return std::unexpected(std::move(rows).error());
    }
    return groupItems(std::move(*rows), assets_);
}

StoreResult<std::optional<std::string>> ClipStore::previewText(std::int64_t id) const {
    return db_->read([&](Database& db) { return readPreviewText(db, id); });
}

// Gathers a clip's plain strings, one per item that has a readable one, its recognized text and
// its indexed body. The database parts come from a single read; a missing row or a NULL leaves the
// optional empty.
StoreResult<ClipStore::ClipTexts> ClipStore::texts(std::int64_t id) const {
    struct Rows {
        std::vector<ItemRow> plain;
        ClipTexts texts;
    };
    // Rows first; asset files are read after the transaction has ended.
    auto rows = db_->read([&](Database& db) -> StoreResult<Rows> {
        Rows rows;
        ORVEL_TRY_ASSIGN(auto reps, db.cached("SELECT item_index, inline, asset_path FROM clip_rep "
                                              "WHERE clip_id = ? AND uti = ? ORDER BY item_index, ord"));
        reps->bindAll(id, PasteboardTypes::string);
        for (;;) {
            ORVEL_TRY_ASSIGN(const bool more, reps->step());
            if (!more) {
                break;
            }
            // The type is fixed by the WHERE clause and not selected, so the column numbers are
            // one lower than in readItemRows for the inline data and the asset name.
            ItemRow row{reps->int64(0), std::string(PasteboardTypes::string), std::nullopt, reps->optionalText(2)};
            if (!reps->isNull(1)) {
                const ByteView data = reps->blob(1);
                row.inlineData.emplace(data.begin(), data.end());
            }
            rows.plain.push_back(std::move(row));
        }
        ORVEL_TRY_ASSIGN(auto recognized, db.cached("SELECT ocr_text FROM clip WHERE id = ?"));
        ORVEL_TRY_ASSIGN(const bool found, recognized->bind(1, id).step());
        rows.texts.recognized = found ? recognized->optionalText(0) : std::nullopt;
        ORVEL_TRY(indexStagedBodies(db));
        ORVEL_TRY_ASSIGN(auto indexed, db.cached("SELECT body FROM clip_fts WHERE rowid = ?"));
        ORVEL_TRY_ASSIGN(const bool hasRow, indexed->bind(1, id).step());
        rows.texts.indexed = hasRow ? indexed->optionalText(0) : std::nullopt;
        return rows;
    });
    if (!rows) {
        return std::unexpected(std::move(rows).error());
    }
    for (ClipItem& item : groupItems(std::move(rows->plain), assets_)) {
        // An item may hold several strings; the one with the lowest ord that could be read is
        // taken, and the rest are passed over.
        const Bytes& data = item.representations.front().data;
        rows->texts.plain.emplace_back(data.begin(), data.end());
    }
    // The move is spelled out because a member of a local is not moved implicitly on return.
    return std::move(rows->texts);
}

// The session moves into the snapshot, which keeps just a reference to the asset store; that must
// outlive it.
StoreResult<std::unique_ptr<ClipStoreSnapshot>> ClipStore::snapshot() const {
    auto session = db_->readSession();
    if (!session) {
        return std::unexpected(std::move(session).error());
    }
    return std::make_unique<ClipStoreSnapshot>(std::move(*session), assets_);
}

StoreResult<std::vector<ClipHeader>> ClipStoreSnapshot::allHeadersWithoutSearch() const {
    return session_->read([&](Database& db) { return readAllHeaders(db, &ClipStore::makeHeaderWithoutSearch); });
}

// The session's transaction covers the rows alone. Asset files are read as they stand now, so one
// removed since the snapshot drops its representation.
StoreResult<std::vector<ClipItem>> ClipStoreSnapshot::items(std::int64_t id) const {
    auto rows = session_->read([&](Database& db) { return readItemRows(db, id); });
    if (!rows) {
        return std::unexpected(std::move(rows).error());
    }
    return groupItems(std::move(*rows), assets_);
}

StoreResult<std::optional<std::string>> ClipStoreSnapshot::previewText(std::int64_t id) const {
    return session_->read([&](Database& db) { return readPreviewText(db, id); });
}

// Finds rows matching all terms long enough for the index: "ab", "cats" and "dog" become "cats"
// AND "dog". An empty set also results when no term was long enough, so the caller must tell that
// from no match. Without an ORDER BY, a limit that is reached leaves open which matches are
// returned. The query does not test deleted_at.
StoreResult<std::unordered_set<std::int64_t>> ClipStore::fullTextMatches(std::span<const std::string> terms,
                                                                         std::int64_t limit,
                                                                         const std::atomic<bool>* stop) const {
    std::string query;
    for (const std::string& term : terms) {
        if (Text::characterCount(term) < shortestFullTextTerm) {
            continue;
        }
        if (!query.empty()) {
            query += " AND ";
        }
        query += quotedPhrase(term);
    }
    if (query.empty()) {
        return std::unordered_set<std::int64_t>();
    }
    // Uses the code SQLite reports when the progress hook stops a statement, so callers handle one
    // error whether the stop came before or during the look-up.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
        return std::unexpected(StoreError(SQLiteError::fromCode(SQLITE_INTERRUPT)));
    }
    // The query travels as a bound value: no term ever becomes part of the SQL text.
    const auto matches = [&](Database& db) -> StoreResult<std::unordered_set<std::int64_t>> {
        ORVEL_TRY(indexStagedBodies(db));
        ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT rowid FROM clip_fts WHERE clip_fts MATCH ? LIMIT ?"));
        select->bindAll(query, limit);
        std::unordered_set<std::int64_t> ids;
        for (;;) {
            ORVEL_TRY_ASSIGN(const bool more, select->step());
            if (!more) {
                return ids;
            }
            ids.insert(select->int64(0));
        }
    };
    return db_->read([&](Database& db) {
        if (stop == nullptr) {
            return matches(db);
        }
        // Asked every thousand steps of the statement; a nonzero answer interrupts it. The
        // connection serves other reads afterwards, so the hook goes with the look-up.
        sqlite3_progress_handler(
            db.handle(), 1'000,
            [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0; },
            const_cast<std::atomic<bool>*>(stop));
        // The result is held in a variable so that the hook is also removed after an error.
        // Returning directly would leave the connection with a pointer to a flag that may be gone.
        auto found = matches(db);
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        return found;
    });
}

StoreResult<void> ClipStore::markUsed(std::int64_t id, Date at) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE clip SET last_used_at = ? WHERE id = ?"));
        ORVEL_TRY(update->bindAll(at, id).run());
        return {};
    });
}

// A newly pinned clip goes to the end of the pinned ones; unpinning writes NULL as its order. The
// highest order is read in the same write as the update, so two pins cannot take the same number.
StoreResult<void> ClipStore::setPinned(std::int64_t id, bool pinned) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        std::optional<double> order;
        if (pinned) {
            ORVEL_TRY_ASSIGN(auto select, db.cached("SELECT MAX(pinned_order) FROM clip WHERE pinned = 1"));
            ORVEL_TRY_ASSIGN(const bool found, select->step());
            // MAX over no rows still yields one row, holding NULL, so the value is tested as well
            // as the row. Orders 1, 2 and 5 give 6, and the first pin gets 1. Pinning the clip at
            // 2 again also moves it to 6.
            const auto highest = found ? select->optionalReal(0) : std::nullopt;
            order = highest ? *highest + 1 : 1.0;
        }
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE clip SET pinned = ?, pinned_order = ? WHERE id = ?"));
        ORVEL_TRY(update->bindAll(pinned, order, id).run());
        return {};
    });
}

// The flag is tested by trash, clearHistory and the removal by kind; deleteClips does not look at
// it.
StoreResult<void> ClipStore::setProtected(std::int64_t id, bool isProtected) {
    return db_->write([&](Database& db) -> StoreResult<void> {
        ORVEL_TRY_ASSIGN(auto update, db.cached("UPDATE clip SET protected = ? WHERE id = ?"));
        ORVEL_TRY(update->bindAll(isProtected, id).run());
        return {};
    });
}

} // namespace orvel
