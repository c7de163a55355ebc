#pragma once

#include "OrvelAI/Vocabulary/AIError.h"
#include "OrvelAI/Vocabulary/AIProvider.h"
#include "OrvelAI/Vocabulary/AIUsage.h"

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvel {

// The cleaned answer of one run and what it cost.
struct AIRunResult {
    std::string text;
    AIUsage usage;
    friend bool operator==(const AIRunResult&, const AIRunResult&) = default;
};

// Consumes one provider's stream for one request. One instance serves one run.
class AIRunner {
public:
    // Called on the runner's thread with each raw piece, in stream order.
    using OnDelta = std::function<void(std::string_view piece)>;

    // Blocks the calling thread until the stream ends. A stop request ends the run with
    // AIError::cancelled at once (also while waiting for the next event) and at the end,
    // never with partial text; pieces already handed to onDelta stay delivered. Every
    // failure is an AIError; an answer that cleans to nothing is one too.
    std::expected<AIRunResult, AIError> run(const AIRequest& request, AIProvider& provider, const OnDelta& onDelta,
                                            std::stop_token stop = {}) const;
};

} // namespace orvel
