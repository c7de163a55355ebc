/*
 * Passes lines to the SSE parser and returns what the handler makes of a completed event; a line
 * that completes none gives an empty list.
 */
#include "OrvelAI/Streaming/SSEStreamDecoder.h"

#include "OrvelAI/Streaming/StreamOverflow.h"

namespace orvel {

StreamDecoder::Result SSEStreamDecoder::feed(std::string_view line) {
    // Lines normally come through a LineSplitter, which already stops there.
    if (line.size() > maximumStreamLineBytes) {
        return std::unexpected(AIError::unexpectedResponse(provider_));
    }
    Result result = std::vector<AIStreamEvent>();
    // A line completes at most one event, so assigning result loses nothing, and a handler's error
    // travels out through it.
    if (!parser_.feed(line, [&](const SSEEvent& event) { result = handle_(event); })) {
        return std::unexpected(AIError::unexpectedResponse(provider_));
    }
    return result;
}

StreamDecoder::Result SSEStreamDecoder::finish() {
    Result result = std::vector<AIStreamEvent>();
    parser_.finish([&](const SSEEvent& event) { result = handle_(event); });
    return result;
}

} // namespace orvel
