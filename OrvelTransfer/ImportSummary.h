#pragma once

namespace orvel {

struct ImportSummary {
    int imported = 0;   // clips newly stored
    int duplicates = 0; // clips that matched a stored clip
    int skipped = 0;    // empty clips, and clips the history's rules kept out

    friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

} // namespace orvel
