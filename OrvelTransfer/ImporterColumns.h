#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelTransfer/ForeignDatabase.h"

#include <optional>
#include <string>

struct sqlite3_stmt;

// Column readings and draft facts the two database readers share.
namespace orvel::ImporterColumns {

// A number of seconds since 2001 that is finite; nothing for NULL, text, NaN or infinities.
std::optional<Date> date(sqlite3_stmt* statement, int column);
// Non-empty text; nothing for NULL or the empty text.
std::optional<std::string> text(sqlite3_stmt* statement, int column);
// Plain text, file URLs and the first image's pixel size, from the draft's items.
void derive(ClipDraft& draft);

// The clips a read will make at most: the table's rows, no more than the limit (and no more than
// a million, so a crafted count reserves nothing absurd); 0 when the count fails. Reserving them
// keeps the result list from being copied into fresh memory as it grows.
std::size_t expectedRows(ForeignDatabase& db, std::string_view table, std::optional<int> limit);

} // namespace orvel::ImporterColumns
