#include "OrvelAI/Streaming/SSEStreamDecoder.h"

#include "OrvelAI/Streaming/StreamOverflow.h"

namespace orvel {

StreamDecoder::Result SSEStreamDecoder::feed(std::string_view line) {
    // Lines normally come through a LineSplitter, which already stops there.
    if (line.size() > maximumStreamLineBytes) {
        return std::unexpected(AIError::unexpectedResponse(provider_));
    }
    auto event = parser_.feed(line);
    if (!event) {
        return std::unexpected(AIError::unexpectedResponse(provider_));
    }
    if (!*event) {
        return std::vector<AIStreamEvent>();
    }
    return handle_(**event);
}

StreamDecoder::Result SSEStreamDecoder::finish() {
    if (auto event = parser_.finish()) {
        return handle_(*event);
    }
    return std::vector<AIStreamEvent>();
}

} // namespace orvel
