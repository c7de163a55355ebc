/*
 * Narrows the palette's entries to those matching the typed query, returning copies so that the
 * full list stays for the next keystroke.
 */
#include "OrvelServices/PanelModel/PaletteState.h"

#include "OrvelCore/Base/Text.h"

namespace orvel {

std::vector<PaletteItem> PaletteState::filteredItems() const {
    if (query.empty()) {
        return items;
    }
    const std::string wanted = Text::lowercased(query);
    const auto holds = [&](const std::string& text) {
        return Text::lowercased(text).find(wanted) != std::string::npos;
    };
    std::vector<PaletteItem> kept;
    for (const PaletteItem& item : items) {
        // An entry without a subtitle can match by its title only.
        if (holds(item.title) || (item.subtitle && holds(*item.subtitle))) {
            kept.push_back(item);
        }
    }
    return kept;
}

} // namespace orvel
