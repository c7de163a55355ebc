#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvel {

// Whether the history outlives the session: with sessionOnly the history, pinned and
// protected clips excepted, is cleared at start and at quit.
enum class HistoryMode { persistent, sessionOnly };

inline constexpr std::array<HistoryMode, 2> allHistoryModes{HistoryMode::persistent,
                                                            HistoryMode::sessionOnly};

constexpr std::string_view rawValue(HistoryMode mode) {
    switch (mode) {
    case HistoryMode::persistent: return "persistent";
    case HistoryMode::sessionOnly: return "sessionOnly";
    }
    return {};
}

// Exact, case-sensitive.
constexpr std::optional<HistoryMode> historyModeFromRaw(std::string_view raw) {
    for (const HistoryMode mode : allHistoryModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace orvel
