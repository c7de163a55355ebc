/*
 * Wraps strings one by one into an array value, so order, duplicates and empty strings are kept.
 */
#include "OrvelPlatform/Settings/DefaultsValue.h"

namespace orvel {

DefaultsValue DefaultsValue::stringArray(const std::vector<std::string>& strings) {
    Array array;
    array.reserve(strings.size());
    for (const auto& string : strings) {
        array.emplace_back(string);
    }
    return DefaultsValue(std::move(array));
}

} // namespace orvel
