#include "OrvelTransfer/ImporterColumns.h"

#include "OrvelTransfer/DraftBuilder.h"

#include <sqlite3.h>

#include <cmath>

namespace orvel::ImporterColumns {

std::optional<Date> date(sqlite3_stmt* statement, int column) {
    const int type = sqlite3_column_type(statement, column);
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
    const int size = sqlite3_column_bytes(statement, column);
    if (!characters || size <= 0)
        return std::nullopt;
    return std::string(characters, static_cast<std::size_t>(size));
}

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

} // namespace orvel::ImporterColumns
