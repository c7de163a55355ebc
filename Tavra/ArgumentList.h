#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// The process's arguments, index 0 being the program path, read once at the start. Flags match
// whole arguments anywhere in the list (index 0 too); no prefix or abbreviation matches.
class ArgumentList {
public:
    explicit ArgumentList(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
    ArgumentList(int argc, const char* const* argv);

    const std::vector<std::string>& arguments() const { return arguments_; }

    bool contains(std::string_view flag) const;
    // The argument `offset` places after the flag's first occurrence (1 = the next one).
    std::optional<std::string_view> valueAfter(std::string_view flag, std::size_t offset = 1) const;
    // The argument right after the flag's first occurrence, when it is a count.
    std::optional<std::int64_t> countAfter(std::string_view flag) const;

private:
    std::vector<std::string> arguments_;
};

// A count: an optional single "+" or "-", then one or more ASCII digits and nothing else,
// within a signed 64-bit integer.
std::optional<std::int64_t> parseCount(std::string_view text);

} // namespace orvel
