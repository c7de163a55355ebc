/*
 * Defines the choices for what separates several pasted items and ties each to a fixed string for
 * use in JSON. Parsing searches the array of choices for the one whose string matches, so rawValue
 * serves both directions. A string that matches none gives an empty optional.
 */
#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string_view>

namespace orvel {

// What goes between the items when several chosen items are pasted in one go.
enum class StackSeparator { none, newline, tab, returnKey, comma };

// Has to hold each enumerator: stackSeparatorFromRaw searches only this array, so one left out
// could be written by rawValue but not read back.
inline constexpr std::array<StackSeparator, 5> allStackSeparators{
    StackSeparator::none, StackSeparator::newline, StackSeparator::tab, StackSeparator::returnKey,
    StackSeparator::comma};

constexpr std::string_view rawValue(StackSeparator separator) {
    switch (separator) {
    case StackSeparator::none: return "none";
    case StackSeparator::newline: return "newline";
    case StackSeparator::tab: return "tab";
    case StackSeparator::returnKey: return "returnKey";
    case StackSeparator::comma: return "comma";
    }
    return {};
}

// Exact, case-sensitive.
constexpr std::optional<StackSeparator> stackSeparatorFromRaw(std::string_view raw) {
    for (const StackSeparator separator : allStackSeparators) {
        if (rawValue(separator) == raw) {
            return separator;
        }
    }
    return std::nullopt;
}

// JSON form: the raw-value string.
void to_json(nlohmann::json& json, StackSeparator separator);
std::expected<StackSeparator, DecodingError> decodeStackSeparator(const nlohmann::json& json);
void from_json(const nlohmann::json& json, StackSeparator& separator); // throws DecodingFailure

} // namespace orvel
