#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvel {

// How one list of rows becomes another, as the row removals and insertions a list model reports.
// Rows are named by keys, unique within a list; a row whose key is in both lists stays, unless
// rows moved past it, where the fewest rows are taken out and put in again.
struct RowDiff {
    struct Run {
        int first = 0;
        int count = 0;
        bool operator==(const Run&) const = default;
    };
    // Applied in order, each at its index in the list as it stands then: removals from the last
    // run down (so the indices are the old list's), then insertions from the first run up (so
    // the indices are the new list's).
    std::vector<Run> removals;
    std::vector<Run> insertions;

    static RowDiff between(std::span<const std::int64_t> before, std::span<const std::int64_t> after);

    bool isEmpty() const { return removals.empty() && insertions.empty(); }
    std::size_t runs() const { return removals.size() + insertions.size(); }
};

} // namespace orvel
