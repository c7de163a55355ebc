#include "OrvelCore/Base/HugePages.h"
#include "OrvelTransfer/DraftBuilder.h"
#include "OrvelTransfer/ImportFilter.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/ImporterColumns.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

namespace orvel::Importer {

namespace fs = std::filesystem;

std::expected<std::vector<ImportedClip>, TransferError> readMaccy(const fs::path& database, std::optional<int> limit,
                                                                  const ReadOptions& options) {
    auto opened = ForeignDatabase::open(database, options.database);
    if (!opened)
        return std::unexpected(opened.error());
    ForeignDatabase& db = **opened;

    const auto history = db.columns("ZHISTORYITEM");
    if (!history)
        return std::unexpected(history.error());
    const auto content = db.columns("ZHISTORYITEMCONTENT");
    if (!content)
        return std::unexpected(content.error());
    if (!history->contains("Z_PK"))
        return std::unexpected(ImportError::unsupportedSchema(
            "This doesn't look like a Maccy database (no ZHISTORYITEM table)."));
    std::vector<std::string> missing;
    for (const char* name : {"ZITEM", "ZTYPE", "ZVALUE"})
        if (!content->contains(name))
            missing.emplace_back(name);
    if (!missing.empty()) {
        std::ranges::sort(missing);
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : ", ") + name;
        return std::unexpected(ImportError::unsupportedSchema(
            "Unsupported Maccy database version (ZHISTORYITEMCONTENT lacks " + names + ")."));
    }

    const auto column = [&](const char* name) { return history->contains(name) ? std::string(name) : "NULL"; };
    std::string sql = "SELECT Z_PK, ";
    for (const char* name : {"ZFIRSTCOPIEDAT", "ZLASTCOPIEDAT", "ZAPPLICATION"})
        sql += column(name) + ", ";
    sql += column("ZPIN");
    sql += "\nFROM ZHISTORYITEM ORDER BY ";
    if (history->contains("ZLASTCOPIEDAT"))
        sql += "ZLASTCOPIEDAT DESC, ";
    sql += "Z_PK DESC";
    auto rows = db.prepare(sql);
    if (!rows)
        return std::unexpected(rows.error());
    auto contents = db.prepare(std::string("SELECT ZTYPE, ZVALUE FROM ZHISTORYITEMCONTENT WHERE ZITEM = ? ORDER BY ") +
                               (content->contains("Z_PK") ? "Z_PK" : "rowid"));
    if (!contents)
        return std::unexpected(contents.error());
    sqlite3_stmt* const row = (*rows)->stmt();
    sqlite3_stmt* const part = (*contents)->stmt();

    const Date now = options.clock->now();
    DraftBuilder::AppNames appNames(options.appNames);
    std::vector<ImportedClip> out;
    out.reserve(ImporterColumns::expectedRows(db, "ZHISTORYITEM", limit));
    HugePages::adviseCapacity(out);
    std::vector<DraftBuilder::Row> kept;
    for (;;) {
        if (limit && std::cmp_greater_equal(out.size(), *limit))
            break; // the rest is never read
        const auto more = (*rows)->step();
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        if (sqlite3_column_type(row, 0) == SQLITE_NULL)
            continue;
        const std::optional<Date> lastCopied = ImporterColumns::date(row, 2);
        const Date captured = ImporterColumns::date(row, 1).value_or(lastCopied.value_or(now));
        const std::optional<std::string> bundleID = ImporterColumns::text(row, 3);
        const bool isPinned = ImporterColumns::text(row, 4).has_value();

        sqlite3_reset(part);
        sqlite3_clear_bindings(part);
        sqlite3_bind_int64(part, 1, sqlite3_column_int64(row, 0));
        kept.clear();
        bool concealed = false;
        for (;;) {
            const auto another = (*contents)->step();
            if (!another)
                return std::unexpected(another.error());
            if (!*another)
                break;
            if (sqlite3_column_type(part, 0) == SQLITE_NULL)
                continue;
            const auto* typeText = reinterpret_cast<const char*>(sqlite3_column_text(part, 0));
            const std::string_view type(typeText ? typeText : "", static_cast<std::size_t>(sqlite3_column_bytes(part, 0)));
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(part, 1));
            const ByteView value(bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(part, 1)) : 0);
            // A secret marker counts whatever it holds, so this comes before the empty-value rule.
            if (ImportFilter::isSecretMarker(type, value)) {
                concealed = true;
                continue;
            }
            if (ImportFilter::isDroppedType(type) || value.empty())
                continue;
            kept.push_back({std::string(type), Bytes(value.begin(), value.end())});
        }

        ImportedClip clip;
        clip.draft.source.bundleID = bundleID;
        clip.draft.source.appName = appNames.name(bundleID);
        clip.draft.capturedAt = captured;
        clip.isPinned = isPinned;
        clip.lastUsedAt = lastCopied;
        if (!concealed) {
            clip.draft.items = DraftBuilder::items(std::move(kept));
            kept = {};
            ImporterColumns::derive(clip.draft);
        }
        out.push_back(std::move(clip));
    }
    return out;
}

} // namespace orvel::Importer
