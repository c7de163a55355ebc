#include "OrvelCore/Search/FuzzyMatcher.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvel::FuzzyMatcher {
namespace {

bool isAsciiDigit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}
bool isAsciiLower(std::uint8_t b) {
    return b >= 'a' && b <= 'z';
}
bool isAsciiUpper(std::uint8_t b) {
    return b >= 'A' && b <= 'Z';
}

// A hit right after such a byte continues a word (non-ASCII bytes count as letters).
bool continuesWord(std::uint8_t b) {
    return isAsciiLower(b) || isAsciiUpper(b) || isAsciiDigit(b) || b >= 0x80;
}

// For the fuzzy step an uppercase letter, punctuation, a space or a control byte before a
// matched byte marks a boundary.
bool marksBoundary(std::uint8_t b) {
    return b < 0x80 && !isAsciiDigit(b) && !isAsciiLower(b);
}

constexpr int minimumFuzzyScore = 61;

} // namespace

std::optional<std::size_t> firstOccurrence(ByteView needle, ByteView haystack) {
    const std::size_t n = needle.size();
    const std::size_t m = haystack.size();
    if (n == 0 || n > m)
        return std::nullopt;
    const std::uint8_t* h = haystack.data();
    if (n == 1) {
        const void* found = std::memchr(h, needle[0], m);
        return found ? std::optional(static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - h))
                     : std::nullopt;
    }
    // The hot path of every search, once per key. Keys are short, so a general search's set-up
    // (glibc's memmem) costs more than the scan: sixteen starts at a time are tested on their
    // first and last byte, and only those that pass are compared in full, in order.
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(needle[n - 1]));
    for (; at + n - 1 + 16 <= m; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + n - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask != 0) {
            const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(h + start + 1, needle.data() + 1, n - 2) == 0)
                return start;
            mask &= mask - 1;
        }
    }
#endif
    for (; at + n <= m; ++at)
        if (h[at] == needle[0] && std::memcmp(h + at + 1, needle.data() + 1, n - 1) == 0)
            return at;
    return std::nullopt;
}

std::optional<int> subsequenceScore(ByteView term, ByteView text, std::size_t window) {
    const std::size_t n = term.size();
    const std::size_t w = std::min(window, text.size());
    if (n == 0 || w == 0)
        return std::nullopt;
    const std::uint8_t* bytes = text.data();

    std::size_t matched = 0;
    int boundaries = 0;
    int gaps = 0;
    std::size_t previous = 0;
    bool hasPrevious = false;
    if (bytes[0] == term[0]) {
        matched = 1;
        boundaries = 1; // the start of the text is a boundary
        hasPrevious = true;
    }
    // Greedy: each term byte at its first place after the previous match (memchr finds it).
    std::size_t k = 1;
    while (matched < n && k < w) {
        const void* found = std::memchr(bytes + k, term[matched], w - k);
        if (!found)
            return std::nullopt;
        k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes);
        if (hasPrevious && k != previous + 1)
            ++gaps;
        if (marksBoundary(bytes[k - 1]))
            ++boundaries;
        ++matched;
        previous = k;
        hasPrevious = true;
        ++k;
    }
    if (matched < n)
        return std::nullopt;
    const int result = 300 + 20 * boundaries - 25 * gaps;
    if (result < minimumFuzzyScore)
        return std::nullopt;
    return result;
}

std::optional<int> exactScore(ByteView term, ByteView text) {
    const std::size_t n = term.size();
    const std::size_t m = text.size();
    if (n == 0)
        return 0;
    const auto at = firstOccurrence(term, text);
    if (!at)
        return std::nullopt;
    const std::size_t v = *at;
    if (v == 0)
        return m == n ? 1000 : 800 + static_cast<int>(std::min<std::size_t>(5 * n, 100));
    const int base = continuesWord(text[v - 1]) ? 400 : 600;
    return base - static_cast<int>(std::min<std::size_t>(v / 4, 100));
}

bool hasFuzzyStep(ByteView term) {
    return term.size() > 1 && term.size() <= maxFuzzyTermLength && std::ranges::find(term, std::uint8_t{' '}) == term.end();
}

int fuzzyCeiling(ByteView term) {
    return hasFuzzyStep(term) ? 300 + 20 * static_cast<int>(term.size()) : 0;
}

std::optional<int> fuzzyScore(ByteView term, ByteView text) {
    if (!hasFuzzyStep(term) || text.size() < term.size())
        return std::nullopt;
    return subsequenceScore(term, text, fuzzyWindow);
}

std::optional<int> score(ByteView term, ByteView text) {
    if (term.size() > text.size())
        return std::nullopt;
    if (const auto exact = exactScore(term, text))
        return exact;
    return fuzzyScore(term, text);
}

} // namespace orvel::FuzzyMatcher
