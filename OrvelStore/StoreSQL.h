#pragma once

#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelStore/Statement.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Small pieces of SQL and JSON that several store operations share.
namespace orvel::StoreSQL {

// "?,?,?" for an IN list of `count` values.
std::string placeholders(std::size_t count);

// Binds the ids to parameters first, first + 1, ...
void bindIds(Statement& statement, std::span<const std::int64_t> ids, int first = 1);

// Every row's first column as an id, until the statement finishes.
std::expected<std::vector<std::int64_t>, SQLiteError> readIds(Statement& select);

// The metadata's compact JSON text. Invalid UTF-8 in a text (a file name from a foreign file
// system) becomes U+FFFD instead of failing the write.
std::string metadataJSON(const ClipMetadata& metadata);

// The stored metadata text as a value; NULL or text that does not decode gives empty metadata.
ClipMetadata decodeMetadata(std::optional<std::string_view> json);

// The text unchanged when it has at most `limit` characters, else its first `limit` characters.
// Text of at most `limit` bytes skips the character segmentation.
std::string_view prefixCharacters(std::string_view text, std::size_t limit);

} // namespace orvel::StoreSQL
