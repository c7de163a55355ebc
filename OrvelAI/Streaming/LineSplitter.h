#pragma once

#include "OrvelAI/Streaming/StreamOverflow.h"
#include "OrvelCore/Base/Bytes.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// Turns a response's bytes into lines as they arrive. CR LF, LF and CR each end one line
// (CR LF never gives an extra empty line); the line end is not part of the line. Lines are
// decoded as UTF-8 with U+FFFD for each ill-formed sequence; a character split across two
// blocks is decoded whole. A line longer than maximumStreamLineBytes fails the splitter
// for good, so a server that never ends its line cannot fill memory.
class LineSplitter {
public:
    LineSplitter() = default;

    // One byte: the line it completes, if any.
    std::expected<std::optional<std::string>, StreamOverflow> push(std::uint8_t byte);
    // A block: the lines it completes, in order.
    std::expected<std::vector<std::string>, StreamOverflow> push(ByteView bytes);
    // A block, handing each completed line to `onLine` without copying it where it can;
    // the view is valid only during the call. `onLine` returns false to stop early (the
    // rest of the block is dropped).
    template <class OnLine>
    std::expected<void, StreamOverflow> push(ByteView bytes, OnLine&& onLine);

    // The unfinished last line, or nothing when there is none.
    std::optional<std::string> finish();

    bool afterCR() const { return afterCR_; }

private:
    // Offset of the first CR or LF, or `length` when there is none; `nonAscii` tells whether
    // a byte before it is not ASCII (and so whether the line needs a UTF-8 check).
    static std::size_t findLineEnd(const std::uint8_t* bytes, std::size_t length, bool& nonAscii);
    std::expected<void, StreamOverflow> buffer(const std::uint8_t* begin, std::size_t length);
    // The line as valid UTF-8: the bytes themselves when they are, else a repaired copy.
    std::string_view decoded(std::string_view line);

    std::string buffer_; // the unfinished line; keeps its storage between lines
    std::string repaired_;
    bool afterCR_ = false;
    bool overflowed_ = false;
};

template <class OnLine>
std::expected<void, StreamOverflow> LineSplitter::push(ByteView bytes, OnLine&& onLine) {
    if (overflowed_) {
        return std::unexpected(StreamOverflow::line);
    }
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    if (size > 0 && afterCR_) {
        afterCR_ = false;
        if (data[0] == '\n') {
            at = 1; // the LF of a CR LF pair
        }
    }
    while (at < size) {
        bool nonAscii = false;
        const std::size_t end = at + findLineEnd(data + at, size - at, nonAscii);
        if (end == size) {
            return buffer(data + at, size - at);
        }
        std::string_view line;
        if (buffer_.empty()) {
            if (end - at > maximumStreamLineBytes) {
                overflowed_ = true;
                return std::unexpected(StreamOverflow::line);
            }
            line = std::string_view(reinterpret_cast<const char*>(data + at), end - at);
        } else {
            nonAscii = true; // the buffered start was not looked at

            if (auto added = buffer(data + at, end - at); !added) {
                return added;
            }
            line = buffer_;
        }
        const bool goOn = onLine(nonAscii ? decoded(line) : line);
        buffer_.clear();
        if (data[end] == '\r') {
            if (end + 1 == size) {
                afterCR_ = true;
                return {};
            }
            at = data[end + 1] == '\n' ? end + 2 : end + 1;
        } else {
            at = end + 1;
        }
        if (!goOn) {
            return {};
        }
    }
    return {};
}

} // namespace orvel
