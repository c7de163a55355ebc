#pragma once

#include <cstdint>
#include <optional>

namespace orvel {

// What a run cost, reported at the end of a stream. Only the hosted service fills it.
struct AIUsage {
    std::optional<std::int64_t> creditsCharged;
    std::optional<std::int64_t> balance;

    friend bool operator==(const AIUsage&, const AIUsage&) = default;
};

} // namespace orvel
