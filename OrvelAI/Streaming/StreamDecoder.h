#pragma once

#include "OrvelAI/Vocabulary/AIError.h"
#include "OrvelAI/Vocabulary/AIStreamEvent.h"

#include <expected>
#include <string_view>
#include <vector>

namespace orvel {

// Turns a response's lines into the events of an answer. A failure ends the stream with it.
class StreamDecoder {
public:
    using Result = std::expected<std::vector<AIStreamEvent>, AIError>;

    virtual ~StreamDecoder() = default;
    // One line, without its line end.
    virtual Result feed(std::string_view line) = 0;
    // Called once after the last line.
    virtual Result finish() = 0;
};

} // namespace orvel
