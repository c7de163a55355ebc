#include "OrvelAI/Streaming/SSEParser.h"

#include "OrvelAI/Streaming/LineSplitter.h"

namespace orvel {

std::expected<std::optional<SSEEvent>, StreamOverflow> SSEParser::feed(std::string_view line) {
    if (line.empty()) {
        return finish();
    }
    if (line.front() == ':') {
        return std::nullopt; // a comment
    }
    const std::size_t colon = line.find(':');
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
    return std::nullopt;
}

std::optional<SSEEvent> SSEParser::finish() {
    if (!event_ && !hasData_) {
        return std::nullopt;
    }
    SSEEvent event{std::move(event_), std::move(data_)};
    event_.reset();
    data_.clear();
    hasData_ = false;
    return event;
}

std::expected<std::vector<SSEEvent>, StreamOverflow> SSEParser::parse(std::span<const ByteView> blocks) {
    LineSplitter splitter;
    SSEParser parser;
    std::vector<SSEEvent> events;
    std::optional<StreamOverflow> failure;
    const auto take = [&](std::string_view line) {
        auto event = parser.feed(line);
        if (!event) {
            failure = event.error();
            return false;
        }
        if (*event) {
            events.push_back(std::move(**event));
        }
        return true;
    };
    for (const ByteView block : blocks) {
        if (auto pushed = splitter.push(block, take); !pushed) {
            return std::unexpected(pushed.error());
        }
        if (failure) {
            return std::unexpected(*failure);
        }
    }
    if (const auto last = splitter.finish()) {
        if (!take(*last)) {
            return std::unexpected(*failure);
        }
    }
    if (auto event = parser.finish()) {
        events.push_back(std::move(*event));
    }
    return events;
}

} // namespace orvel
