#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvel {

// When the inline buttons of a search-panel row are shown.
enum class RowButtons { hoverAndSelection, hover, never };

inline constexpr std::array<RowButtons, 3> allRowButtons{RowButtons::hoverAndSelection, RowButtons::hover,
                                                         RowButtons::never};

constexpr std::string_view rawValue(RowButtons buttons) {
    switch (buttons) {
    case RowButtons::hoverAndSelection: return "hoverAndSelection";
    case RowButtons::hover: return "hover";
    case RowButtons::never: return "never";
    }
    return {};
}

// Exact, case-sensitive.
constexpr std::optional<RowButtons> rowButtonsFromRaw(std::string_view raw) {
    for (const RowButtons buttons : allRowButtons) {
        if (rawValue(buttons) == raw) {
            return buttons;
        }
    }
    return std::nullopt;
}

} // namespace orvel
