#pragma once

#include "OrvelCore/Base/NumberFormat.h"

#include <cstdint>
#include <string>
#include <string_view>

// English count words: the singular for exactly one, the plural for every other count ("0 items").
namespace orvel::Plural {

constexpr std::string_view noun(std::int64_t count, std::string_view one, std::string_view other) {
    return count == 1 ? one : other;
}

// "1 item", "12 items": the count in plain digits, a space and its noun.
inline std::string counted(std::int64_t count, std::string_view one, std::string_view other) {
    return NumberFormat::integer(count) + " " + std::string(noun(count, one, other));
}

} // namespace orvel::Plural
