#include "OrvelAI/Streaming/LineSplitter.h"

#include "OrvelCore/Base/Text.h"

namespace orvel {
namespace {

// Eight bytes at a time: most lines of a response are plain ASCII JSON.
bool isAscii(std::string_view text) {
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & 0x8080808080808080ULL) {
            return false;
        }
    }
    for (; at < text.size(); ++at) {
        if (static_cast<unsigned char>(text[at]) & 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view rawValue(StreamOverflow overflow) {
    return overflow == StreamOverflow::line ? "line" : "eventData";
}

std::expected<void, StreamOverflow> LineSplitter::buffer(const std::uint8_t* begin, std::size_t length) {
    if (buffer_.size() + length > maximumStreamLineBytes) {
        overflowed_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        return std::unexpected(StreamOverflow::line);
    }
    buffer_.append(reinterpret_cast<const char*>(begin), length);
    return {};
}

std::string_view LineSplitter::decoded(std::string_view line) {
    if (isAscii(line) || Text::isValidUtf8(line)) {
        return line;
    }
    repaired_ = Text::repairUtf8(line);
    return repaired_;
}

std::expected<std::optional<std::string>, StreamOverflow> LineSplitter::push(std::uint8_t byte) {
    std::optional<std::string> completed;
    auto pushed = push(ByteView(&byte, 1), [&completed](std::string_view line) {
        completed.emplace(line);
        return true;
    });
    if (!pushed) {
        return std::unexpected(pushed.error());
    }
    return completed;
}

std::expected<std::vector<std::string>, StreamOverflow> LineSplitter::push(ByteView bytes) {
    std::vector<std::string> lines;
    auto pushed = push(bytes, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    if (!pushed) {
        return std::unexpected(pushed.error());
    }
    return lines;
}

std::optional<std::string> LineSplitter::finish() {
    afterCR_ = false;
    if (buffer_.empty()) {
        return std::nullopt;
    }
    std::string line(decoded(buffer_));
    buffer_.clear();
    return line;
}

} // namespace orvel
