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
    // The pending event, if any; the parser is empty afterwards.
    std::optional<SSEEvent> finish();

    // Every event of a whole body, given as the blocks it was received in.
    static std::expected<std::vector<SSEEvent>, StreamOverflow> parse(std::span<const ByteView> blocks);

private:
    std::optional<std::string> event_;
    std::string data_; // pending data values, joined by line feeds
    bool hasData_ = false;
};

} // namespace orvel
