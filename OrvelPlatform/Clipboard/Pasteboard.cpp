#include "OrvelPlatform/Clipboard/Pasteboard.h"

#include "OrvelCore/Model/PasteboardTypes.h"

#include <algorithm>

namespace orvel {

std::optional<std::string> Pasteboard::string() const {
    for (const Item& item : items()) {
        if (std::ranges::find(item.types, PasteboardTypes::string) == item.types.end()) {
            continue;
        }
        if (auto bytes = data(item, PasteboardTypes::string)) {
            return std::string(asText(*bytes));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvel
