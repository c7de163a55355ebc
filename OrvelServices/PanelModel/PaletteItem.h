#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvel {

// One entry of the actions palette. Told apart by id; entries have no equality (they hold an
// action).
struct PaletteItem {
    std::string id; // unique within one palette
    std::string title;
    std::optional<std::string> subtitle;
    std::string symbol;
    std::optional<std::string> shortcut; // the key hint at the end of the row
    bool isDestructive = false;
    bool leavesDevice = false; // running it sends the item's content off this computer
    std::function<void()> run; // main thread
};

} // namespace orvel
