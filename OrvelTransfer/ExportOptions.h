#pragma once

#include "OrvelTransfer/ExportFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct ExportOptions {
    ExportFormat format = ExportFormat::orvelArchive;
    std::optional<std::vector<std::int64_t>> clipIDs; // when present, only these clips
    bool includePinnedOnly = false;
    std::optional<std::string> password;             // archives only; never empty when present

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

} // namespace orvel
