/*
 * Cuts a byte stream into lines ending in CR or LF and hands them out as well-formed UTF-8.
 * Unfinished bytes wait in buffer_ until more arrive or finish takes them as the last line. The
 * byte and vector forms of push wrap the callback form and copy each line, because the views it
 * passes are short-lived.
 */
#include "OrvelAI/Streaming/LineSplitter.h"

#include "OrvelCore/Base/Text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvel {
namespace {

// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF),
// checked in one pass that skips ASCII eight bytes at a time: most lines of a response are
// plain JSON, and this runs on every line.
bool isWellFormedUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const auto continuation = [s](std::size_t at) { return (s[at] & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            // A set top bit in any of the eight bytes marks non-ASCII. The ASCII bytes before it
            // are then stepped over singly below, and the word test is tried again after each.
            if (word & 0x8080808080808080ULL) {
                break;
            }
            i += 8;
        }
        // The word loop can end exactly at n, where reading s[i] would run past the text.
        if (i >= n) {
            break;
        }
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (i + 1 >= n || !continuation(i + 1)) {
                return false;
            }
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (i + 2 >= n) {
                return false;
            }
            const unsigned char second = s[i + 1];
            // Only the second byte has special bounds. E0 80 80 would be an overlong form, so E0
            // needs at least A0; ED A0 80 would be the surrogate U+D800, so ED allows at most 9F.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (second < low || second > high || !continuation(i + 2)) {
                return false;
            }
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (i + 3 >= n) {
                return false;
            }
            const unsigned char second = s[i + 1];
            // F0 needs at least 90, since less would be overlong, and F4 allows at most 8F, since
            // F4 90 80 80 would be U+110000.
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high || !continuation(i + 2) || !continuation(i + 3)) {
                return false;
            }
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns the index of the first CR or LF, or length if there is none. nonAscii is overwritten,
// not added to, and covers only the bytes before that index.
std::size_t LineSplitter::findLineEnd(const std::uint8_t* bytes, std::size_t length, bool& nonAscii) {
    std::size_t at = 0;
    unsigned high = 0;
#if defined(__SSE2__)
    // Both line ends and any non-ASCII byte in one pass, sixteen bytes at a time.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 16 <= length; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf))));
        const auto topBits = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        if (ends != 0) {
            const auto offset = static_cast<unsigned>(__builtin_ctz(ends));
            // Bits from the line end onwards belong to later lines and are masked out. For "ab\r"
            // the offset is 2 and the mask is (1 << 2) - 1 = 3, which keeps bytes 0 and 1.
            high |= topBits & ((1u << offset) - 1);
            nonAscii = high != 0;
            return at + offset;
        }
        high |= topBits;
    }
#endif
    // Handles the last bytes that don't fill a block of sixteen, or the whole input without SSE2.
    for (; at < length; ++at) {
        if (bytes[at] == '\r' || bytes[at] == '\n') {
            break;
        }
        high |= bytes[at] & 0x80u;
    }
    nonAscii = high != 0;
    return at;
}

std::string_view rawValue(StreamOverflow overflow) {
    return overflow == StreamOverflow::line ? "line" : "eventData";
}

std::expected<void, StreamOverflow> LineSplitter::buffer(const std::uint8_t* begin, std::size_t length) {
    if (buffer_.size() + length > maximumStreamLineBytes) {
        overflowed_ = true;
        buffer_.clear();
        // clear alone keeps the capacity, so the memory of the overlong line is released
        // explicitly.
        buffer_.shrink_to_fit();
        return std::unexpected(StreamOverflow::line);
    }
    buffer_.append(reinterpret_cast<const char*>(begin), length);
    return {};
}

// The result points into the given line or into repaired_, so it must be used or copied before
// either changes.
std::string_view LineSplitter::decoded(std::string_view line) {
    if (isWellFormedUtf8(line)) {
        return line;
    }
    repaired_ = Text::repairUtf8(line);
    return repaired_;
}

std::expected<std::optional<std::string>, StreamOverflow> LineSplitter::push(std::uint8_t byte) {
    std::optional<std::string> completed;
    auto pushed = push(ByteView(&byte, 1), [&completed](std::string_view line) {
        // One byte can end at most one line, so a single optional is enough.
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
    // Copied before the buffer is cleared, because decoded may return a view of the buffer itself.
    std::string line(decoded(buffer_));
    buffer_.clear();
    return line;
}

} // namespace orvel
