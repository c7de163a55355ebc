#pragma once

#include "OrvelCore/Base/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace orvel::StrictJSON {

// Reads the bytes by the rules of accepts() and hands each event to `handler` as it comes, so a
// large document is read without being built whole. False when the bytes break those rules or
// the handler stopped the read; the handler's parse_error is never called, so the verdict is
// never the handler's.
bool parseEvents(std::string_view bytes, nlohmann::json_sax<nlohmann::json>& handler);

} // namespace orvel::StrictJSON
