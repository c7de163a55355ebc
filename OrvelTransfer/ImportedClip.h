#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipDraft.h"

#include <optional>

namespace orvel {

// One clip as an import reader produced it, with the state it had in its source.
struct ImportedClip {
    ClipDraft draft;
    bool isPinned = false;
    std::optional<Date> lastUsedAt;
    bool isProtected = false;
    std::optional<double> pinnedOrder; // smaller first among the source's pinned clips

    // No item has a representation (also when there are no items).
    bool isEmpty() const;
};

} // namespace orvel
