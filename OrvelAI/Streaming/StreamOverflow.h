#pragma once

#include <cstddef>
#include <string_view>

namespace orvel {

// A stream that would need unbounded memory: a line with no end in sight, or one event
// whose data keeps growing. Both stop at a fixed size instead.
enum class StreamOverflow { line, eventData };

// The longest line, and the most data of one pending event, a stream may hold.
inline constexpr std::size_t maximumStreamLineBytes = std::size_t{1} << 20;
inline constexpr std::size_t maximumStreamEventBytes = std::size_t{1} << 20;

std::string_view rawValue(StreamOverflow overflow);

} // namespace orvel
