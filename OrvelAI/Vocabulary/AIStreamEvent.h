#pragma once

#include "OrvelAI/Vocabulary/AIUsage.h"

#include <string>
#include <utility>

namespace orvel {

// One event of a provider's answer: the next piece of text, or the end with its usage.
struct AIStreamEvent {
    enum class Kind { delta, done };

    static AIStreamEvent delta(std::string text) { return {Kind::delta, std::move(text), {}}; }
    static AIStreamEvent done(AIUsage usage = {}) { return {Kind::done, {}, usage}; }

    Kind kind = Kind::done;
    std::string text; // delta only
    AIUsage usage;    // done only

    friend bool operator==(const AIStreamEvent&, const AIStreamEvent&) = default;
};

} // namespace orvel
