#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvel {

// Where the search panel opens: centred on the screen or at the pointer.
enum class PanelPosition { center, cursor };

inline constexpr std::array<PanelPosition, 2> allPanelPositions{PanelPosition::center, PanelPosition::cursor};

constexpr std::string_view rawValue(PanelPosition position) {
    switch (position) {
    case PanelPosition::center: return "center";
    case PanelPosition::cursor: return "cursor";
    }
    return {};
}

// Exact, case-sensitive.
constexpr std::optional<PanelPosition> panelPositionFromRaw(std::string_view raw) {
    for (const PanelPosition position : allPanelPositions) {
        if (rawValue(position) == raw) {
            return position;
        }
    }
    return std::nullopt;
}

} // namespace orvel
