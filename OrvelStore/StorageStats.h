#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvel {

// How much the history holds, for the storage settings.
struct StorageStats {
    // The live clips of one kind.
    struct KindUsage {
        ClipKind kind = ClipKind::text;
        std::int64_t count = 0;
        std::int64_t bytes = 0;

        friend bool operator==(const KindUsage&, const KindUsage&) = default;
    };

    std::int64_t totalClips = 0;     // live clips
    std::int64_t totalBytes = 0;     // their byte sizes summed
    std::vector<KindUsage> byKind;   // largest byte total first; the totals are its sums
    std::vector<ClipHeader> largest; // live clips, largest first
    std::int64_t trashedClips = 0;
    std::int64_t trashedBytes = 0;
    std::int64_t diskBytes = 0; // allocated on disk under the store's folder
};

} // namespace orvel

template <> struct std::hash<orvel::StorageStats::KindUsage> {
    std::size_t operator()(const orvel::StorageStats::KindUsage& usage) const noexcept {
        std::size_t value = std::hash<int>{}(static_cast<int>(usage.kind));
        value = value * 31 + std::hash<std::int64_t>{}(usage.count);
        return value * 31 + std::hash<std::int64_t>{}(usage.bytes);
    }
};
