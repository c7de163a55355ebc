/*
 * Copies the process arguments into strings and finds values by their distance from a flag. The
 * views it hands out point into those strings, so they must not outlive the list.
 */
#include "Tavra/ArgumentList.h"

#include <algorithm>
#include <charconv>

namespace orvel {

ArgumentList::ArgumentList(int argc, const char* const* argv) {
    // A negative argc would otherwise turn into a huge size.
    arguments_.reserve(static_cast<std::size_t>(std::max(argc, 0)));
    for (int i = 0; i < argc; ++i) {
        arguments_.emplace_back(argv[i]);
    }
}

bool ArgumentList::contains(std::string_view flag) const {
    return std::ranges::find(arguments_, flag) != arguments_.end();
}

std::optional<std::string_view> ArgumentList::valueAfter(std::string_view flag, std::size_t offset) const {
    const auto found = std::ranges::find(arguments_, flag);
    if (found == arguments_.end()) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(found - arguments_.begin());
    // Compared by subtraction, so a large offset cannot overflow. With 4 arguments and the flag at
    // index 2, offset 1 gives index 3 and offset 2 gives nothing.
    if (offset >= arguments_.size() - index) {
        return std::nullopt;
    }
    return arguments_[index + offset];
}

std::optional<std::int64_t> ArgumentList::countAfter(std::string_view flag) const {
    const auto value = valueAfter(flag);
    return value ? parseCount(*value) : std::nullopt;
}

std::optional<std::int64_t> parseCount(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Checked after one sign is removed, so "+-5" fails on its minus.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a leading minus but not a plus.
    const std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    // Digits alone can still be too large: 9223372036854775808 is one past the limit and gives
    // nothing.
    if (error != std::errc() || end != parsed.data() + parsed.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace orvel
