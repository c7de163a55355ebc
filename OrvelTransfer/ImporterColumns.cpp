/*
 * Turns columns of a statement's current row into optional values, fills a draft's derived fields
 * from its items, and estimates how many rows a table will yield.
 */
#include "OrvelTransfer/ImporterColumns.h"

#include "OrvelTransfer/DraftBuilder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace orvel::ImporterColumns {

std::optional<Date> date(sqlite3_stmt* statement, int column) {
    const int type = sqlite3_column_type(statement, column);
    // Checked first because SQLite would convert other types, turning text such as "abc" into 0.
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        return std::nullopt;
    const double seconds = sqlite3_column_double(statement, column);
    if (!std::isfinite(seconds))
        return std::nullopt;
    return Date{seconds};
}

std::optional<std::string> text(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* characters = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // Must follow sqlite3_column_text, which may convert the value to UTF-8; the size is then that
    // text's length. Empty text gives nullopt, like NULL.
    const int size = sqlite3_column_bytes(statement, column);
    if (!characters || size <= 0)
        return std::nullopt;
    return std::string(characters, static_cast<std::size_t>(size));
}

// Call it once the items are final, since later changes to them are not picked up.
void derive(ClipDraft& draft) {
    draft.plainText = DraftBuilder::plainText(draft.items);
    draft.fileURLs = DraftBuilder::fileURLs(draft.items);
    draft.isScreenshot = false;
    if (const auto image = DraftBuilder::firstImageData(draft.items))
        if (const auto size = DraftBuilder::pixelSize(*image)) {
            draft.hints.pixelWidth = size->width;
            draft.hints.pixelHeight = size->height;
        }
}

// A failed query also gives 0, so 0 doesn't prove the table empty. With 5,000,000 rows the answer
// is 1,000,000, or 200 under a limit of 200.
std::size_t expectedRows(ForeignDatabase& db, std::string_view table, std::optional<int> limit) {
    constexpr std::size_t most = 1'000'000;
    auto count = db.prepare("SELECT COUNT(*) FROM " + std::string(table));
    if (!count)
        return 0;
    const auto row = (*count)->step();
    if (!row || !*row)
        return 0;
    const auto rows = std::max<sqlite3_int64>(sqlite3_column_int64((*count)->stmt(), 0), 0);
    std::size_t expected = std::min(static_cast<std::size_t>(rows), most);
    if (limit)
        expected = std::min(expected, static_cast<std::size_t>(std::max(*limit, 0)));
    return expected;
}

} // namespace orvel::ImporterColumns
