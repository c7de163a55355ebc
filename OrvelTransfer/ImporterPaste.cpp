#include "OrvelCore/Base/HugePages.h"
#include "OrvelTransfer/ImportFilter.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/ImporterColumns.h"
#include "OrvelTransfer/PasteReader.h"

#include <sqlite3.h>

#include <algorithm>

namespace orvel::Importer {

namespace fs = std::filesystem;

namespace {

ByteView blob(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    return {bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) : 0};
}

} // namespace

std::expected<std::vector<ImportedClip>, TransferError> readPaste(const fs::path& database, std::optional<int> limit,
                                                                  const ReadOptions& options) {
    auto opened = ForeignDatabase::open(database, options.database);
    if (!opened)
        return std::unexpected(opened.error());
    ForeignDatabase& db = **opened;

    std::set<std::string> item, data, application, list;
    for (auto [table, set] : {std::pair{"ZITEMENTITY", &item}, std::pair{"ZITEMDATAENTITY", &data},
                              std::pair{"ZAPPLICATIONENTITY", &application}, std::pair{"ZLISTENTITY", &list}}) {
        auto columns = db.columns(table);
        if (!columns)
            return std::unexpected(columns.error());
        *set = std::move(*columns);
    }
    if (!item.contains("Z_PK"))
        return std::unexpected(
            ImportError::unsupportedSchema("This doesn't look like a Paste database (no ZITEMENTITY table)."));
    const bool hasItems = item.contains("ZDATA") && data.contains("Z_PK") && data.contains("ZRAWPASTEBOARDITEMS");
    const bool hasPreview = item.contains("ZRAWPREVIEW");
    const bool hasApplication = item.contains("ZSOURCEAPPLICATION") && application.contains("Z_PK");
    const bool hasList = item.contains("ZLIST") && list.contains("Z_PK") && list.contains("ZRAWTYPE");
    if (!hasItems && !hasPreview)
        return std::unexpected(ImportError::unsupportedSchema(
            "Unsupported Paste database version (no ZITEMDATAENTITY.ZRAWPASTEBOARDITEMS or ZITEMENTITY.ZRAWPREVIEW)."));

    std::string order;
    for (const char* name : {"ZTIMESTAMP", "ZCREATEDAT"})
        if (item.contains(name))
            order += std::string("i.") + name + ", ";
    order = order.empty() ? "i.Z_PK DESC" : "COALESCE(" + order + "0) DESC, i.Z_PK DESC";

    const auto pick = [](bool present, const char* name) { return std::string(present ? name : "NULL"); };
    std::string sql = "SELECT i.Z_PK, ";
    sql += pick(item.contains("ZCREATEDAT"), "i.ZCREATEDAT") + ", ";
    sql += pick(item.contains("ZTIMESTAMP"), "i.ZTIMESTAMP") + ", ";
    sql += pick(hasApplication && application.contains("ZNAME"), "a.ZNAME") + ", ";
    sql += pick(hasApplication && application.contains("ZBUNDLEIDENTIFIER"), "a.ZBUNDLEIDENTIFIER");
    sql += ",\n       ";
    sql += pick(hasItems, "d.ZRAWPASTEBOARDITEMS") + ", ";
    sql += pick(hasPreview, "i.ZRAWPREVIEW") + ", ";
    sql += pick(hasList, "l.ZRAWTYPE");
    sql += "\nFROM ZITEMENTITY i";
    if (hasApplication)
        sql += " LEFT JOIN ZAPPLICATIONENTITY a ON a.Z_PK = i.ZSOURCEAPPLICATION";
    if (hasItems)
        sql += " LEFT JOIN ZITEMDATAENTITY d ON d.Z_PK = i.ZDATA";
    if (hasList)
        sql += " LEFT JOIN ZLISTENTITY l ON l.Z_PK = i.ZLIST";
    sql += "\nORDER BY " + order;
    auto rows = db.prepare(sql);
    if (!rows)
        return std::unexpected(rows.error());
    sqlite3_stmt* const row = (*rows)->stmt();

    // Large values live beside the given file (never beside the snapshot), in a folder named
    // after the database: ".db_SUPPORT/_EXTERNAL_DATA" for db.sqlite.
    const fs::path externalData =
        database.parent_path() / ("." + database.stem().string() + "_SUPPORT") / "_EXTERNAL_DATA";

    const Date now = options.clock->now();
    PasteReader::Inflater inflater;
    std::vector<ImportedClip> out;
    out.reserve(ImporterColumns::expectedRows(db, "ZITEMENTITY", limit));
    HugePages::adviseCapacity(out);
    for (;;) {
        if (limit && std::cmp_greater_equal(out.size(), *limit))
            break;
        const auto more = (*rows)->step();
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        // Built in its place in the list: a clip is a few hundred bytes to move.
        ImportedClip& clip = out.emplace_back();
        clip.lastUsedAt = ImporterColumns::date(row, 2);
        clip.draft.capturedAt = ImporterColumns::date(row, 1).value_or(clip.lastUsedAt.value_or(now));
        clip.draft.source.appName = ImporterColumns::text(row, 3);
        clip.draft.source.bundleID = ImporterColumns::text(row, 4);
        clip.isPinned = sqlite3_column_type(row, 7) != SQLITE_NULL && sqlite3_column_int64(row, 7) == 2;

        bool concealed = false;
        if (sqlite3_column_type(row, 5) != SQLITE_NULL)
            if (auto raw = PasteReader::decodeRawItems(blob(row, 5), externalData, &inflater)) {
                concealed = raw->concealed;
                clip.draft.items = std::move(raw->items);
            }
        // A secret entry's preview would show the secret; it is not consulted.
        if (!concealed) {
            ImportFilter::dropMarkers(clip.draft.items);
            if (clip.draft.items.empty() && sqlite3_column_type(row, 6) != SQLITE_NULL)
                if (auto preview = PasteReader::items(blob(row, 6)))
                    clip.draft.items = std::move(*preview);
            ImporterColumns::derive(clip.draft);
        } else {
            clip.draft.items.clear();
        }
    }
    return out;
}

} // namespace orvel::Importer
