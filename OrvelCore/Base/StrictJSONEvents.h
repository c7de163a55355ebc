#pragma once

#include "OrvelCore/Base/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace orvel::StrictJSON {

// Reads the bytes by the rules of accepts() and hands each event to `handler` as it comes, so a
// large document is read without being built whole. False when the bytes break those rules or
// the handler stopped the read; the handler's parse_error is never called, so the verdict is
// never the handler's.
bool parseEvents(std::string_view bytes, nlohmann::json_sax<nlohmann::json>& handler);

// Fills the span with the document's next bytes and answers how many; 0 at its end.
using ChunkSource = std::function<std::size_t(std::span<char> out)>;
// The same, with the bytes pulled a chunk at a time: only the chunk and the handler's own state
// are held, however long the document.
bool parseEvents(const ChunkSource& source, nlohmann::json_sax<nlohmann::json>& handler);

} // namespace orvel::StrictJSON
