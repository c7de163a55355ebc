#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipDraft.h"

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

} // namespace orvel::ImporterColumns
