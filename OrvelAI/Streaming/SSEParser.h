#pragma once

#include "OrvelAI/Streaming/SSEEvent.h"
#include "OrvelAI/Streaming/StreamOverflow.h"
#include "OrvelCore/Base/Bytes.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// Collects lines into Server-Sent Events. Comments and fields other than "event" and
// "data" are skipped; a blank line (or finish) hands on the pending event. One event's
// data stops at maximumStreamEventBytes.
class SSEParser {
public:
    SSEParser() = default;

    // The event the line completes, if any.
    std::expected<std::optional<SSEEvent>, StreamOverflow> feed(std::string_view line);
    // The same without a copy: a completed event goes to `onEvent` as a reference to storage
    // the parser reuses for the next event, valid only during the call.
    template <class OnEvent>
    std::expected<void, StreamOverflow> feed(std::string_view line, OnEvent&& onEvent);
    // The pending event, if any; the parser is empty afterwards.
    std::optional<SSEEvent> finish();
    template <class OnEvent>
    void finish(OnEvent&& onEvent);

    // Every event of a whole body, given as the blocks it was received in.
    static std::expected<std::vector<SSEEvent>, StreamOverflow> parse(std::span<const ByteView> blocks);

private:
    // Takes in one line; true when it completed an event, which then sits in ready_.
    std::expected<bool, StreamOverflow> take(std::string_view line);
    // Moves the pending event into ready_; false when nothing was pending.
    bool dispatch();

    SSEEvent ready_; // the last completed event; its storage is reused
    std::optional<std::string> event_;
    std::string data_; // pending data values, joined by line feeds
    bool hasData_ = false;
};

template <class OnEvent>
std::expected<void, StreamOverflow> SSEParser::feed(std::string_view line, OnEvent&& onEvent) {
    auto completed = take(line);
    if (!completed) {
        return std::unexpected(completed.error());
    }
    if (*completed) {
        onEvent(static_cast<const SSEEvent&>(ready_));
    }
    return {};
}

template <class OnEvent>
void SSEParser::finish(OnEvent&& onEvent) {
    if (dispatch()) {
        onEvent(static_cast<const SSEEvent&>(ready_));
    }
}

} // namespace orvel
