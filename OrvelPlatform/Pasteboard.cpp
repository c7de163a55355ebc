/*
 * Takes the pasteboard's text from the first item that lists the plain text type, checking the
 * type list before asking for data.
 */
#include "OrvelPlatform/Pasteboard.h"

#include <algorithm>

namespace orvel {

namespace {
constexpr std::string_view plainTextType = "public.utf8-plain-text";
}

std::optional<std::string> Pasteboard::string() const {
    for (const Item& item : items()) {
        if (std::ranges::find(item.types, plainTextType) == item.types.end()) {
            continue;
        }
        if (auto bytes = data(item, plainTextType)) {
            return std::string(asText(*bytes));
        }
        // Later items are not tried when this one yields no data.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvel
