/*
 * Builds Server-Sent Events line by line: take sorts each line into the pending fields, a blank
 * line makes dispatch move them to ready_, and feed or finish hands ready_ out. parse runs a whole
 * body through a LineSplitter and one parser, and stops at the first overflow.
 */
#include "OrvelAI/Streaming/SSEParser.h"

#include "OrvelAI/Streaming/LineSplitter.h"

namespace orvel {

std::expected<bool, StreamOverflow> SSEParser::take(std::string_view line) {
    if (line.empty()) {
        return dispatch();
    }
    if (line.front() == ':') {
        return false; // a comment
    }
    const std::size_t colon = line.find(':');
    // Without a colon, substr keeps the whole line as the field, so a bare "data" line adds an
    // empty value.
    const std::string_view field = line.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
    }
    if (field == "event") {
        event_.emplace(value);
    } else if (field == "data") {
        // The joining line feed counts too: with 1,048,570 bytes pending, a 5-byte value just fits
        // and a 6-byte one fails.
        const std::size_t added = value.size() + (hasData_ ? 1 : 0);
        if (data_.size() + added > maximumStreamEventBytes) {
            event_.reset();
            data_ = std::string();
            hasData_ = false;
            return std::unexpected(StreamOverflow::eventData);
        }
        if (hasData_) {
            data_ += '\n';
        }
        data_ += value;
        hasData_ = true;
    }
    return false;
}

bool SSEParser::dispatch() {
    // An event name without data still makes an event, and hasData_ lets an empty data value count
    // where data_.empty() would not.
    if (!event_ && !hasData_) {
        return false;
    }
    // Swapping keeps both buffers' storage: no allocation per event in a long stream.
    ready_.data.swap(data_);
    data_.clear();
    ready_.event = std::move(event_);
    // A moved-from optional still holds a value, so without this reset the next blank line would
    // dispatch again.
    event_.reset();
    hasData_ = false;
    return true;
}

std::expected<std::optional<SSEEvent>, StreamOverflow> SSEParser::feed(std::string_view line) {
    auto completed = take(line);
    if (!completed) {
        return std::unexpected(completed.error());
    }
    return *completed ? std::optional(ready_) : std::nullopt;
}

std::optional<SSEEvent> SSEParser::finish() { return dispatch() ? std::optional(ready_) : std::nullopt; }

std::expected<std::vector<SSEEvent>, StreamOverflow> SSEParser::parse(std::span<const ByteView> blocks) {
    LineSplitter splitter;
    SSEParser parser;
    std::vector<SSEEvent> events;
    std::optional<StreamOverflow> failure;
    const auto collect = [&events](const SSEEvent& event) { events.push_back(event); };
    const auto take = [&](std::string_view line) {
        if (auto fed = parser.feed(line, collect); !fed) {
            failure = fed.error();
            return false;
        }
        return true;
    };
    for (const ByteView block : blocks) {
        if (auto pushed = splitter.push(block, take); !pushed) {
            return std::unexpected(pushed.error());
        }
        // A false from take ends push without an error, so the overflow has to be picked up from
        // failure.
        if (failure) {
            return std::unexpected(*failure);
        }
    }
    if (const auto last = splitter.finish()) {
        if (!take(*last)) {
            return std::unexpected(*failure);
        }
    }
    parser.finish(collect);
    return events;
}

} // namespace orvel
