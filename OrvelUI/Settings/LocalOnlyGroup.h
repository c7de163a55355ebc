#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvel {

class SettingsGroup;

// The privacy summary that opens the Privacy pane: the history stays on this computer, the only
// occasions Tavra goes online, and a button that shows the data folder in the file manager.
namespace LocalOnlyGroup {

// What this build does online by itself, besides what the user turns on.
struct OwnConnections {
    bool checksForUpdates = false;
    bool fetchesRules = false;
};

// The occasions listed under "Tavra only goes online to:", in this desktop's words.
std::vector<std::string> onlineOccasions(OwnConnections connections);

SettingsGroup* make(const std::filesystem::path& dataDirectory, OwnConnections connections,
                    const std::function<void(const std::filesystem::path&)>& reveal);

} // namespace LocalOnlyGroup
} // namespace orvel
