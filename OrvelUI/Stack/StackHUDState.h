#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

// What the Paste Stack display shows: the titles still to paste (the next one first), how many
// entries were pasted and how many the stack holds.
struct StackHUDState {
    std::vector<std::string> upcoming;
    std::int64_t pasted = 0;
    std::int64_t total = 0;

    bool isFinished() const { return total >= 1 && upcoming.empty(); }
    bool isCollecting() const { return total == 0; }
    // "Done", "Collecting" or "<n> left".
    std::string statusText() const;

    bool operator==(const StackHUDState&) const = default;
};

} // namespace orvel
