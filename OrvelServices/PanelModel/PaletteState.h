#pragma once

#include "OrvelServices/PanelModel/PaletteItem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

// The actions palette while it is open.
struct PaletteState {
    std::string title;
    std::vector<PaletteItem> items; // display order
    std::string query;              // typed into the palette's own field
    std::int64_t selection = 0;     // index into filteredItems(), not items

    // Every entry for an empty query; otherwise, in order, those whose title, or failing that
    // subtitle, holds the query ignoring case. The query is not trimmed. Palettes are short, so
    // this is worked out on every call.
    std::vector<PaletteItem> filteredItems() const;
};

} // namespace orvel
