#pragma once

#include <optional>
#include <string>

namespace orvel {

// One Server-Sent Event: the last "event" field's value, and the "data" values joined by
// line feeds.
struct SSEEvent {
    std::optional<std::string> event;
    std::string data;

    friend bool operator==(const SSEEvent&, const SSEEvent&) = default;
};

} // namespace orvel
