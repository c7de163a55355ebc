#pragma once

#include "OrvelCore/Base/Url.h"

#include <cstdint>

namespace orvel {

struct ExportSummary {
    int clipCount = 0;          // clips selected for the export
    std::int64_t byteCount = 0; // size of the written file; 0 when it cannot be read
    Url url;                    // the destination as it was passed in

    friend bool operator==(const ExportSummary&, const ExportSummary&) = default;
};

} // namespace orvel
