#pragma once

#include <filesystem>
#include <functional>

namespace orvel {

class SettingsGroup;

// The privacy summary that opens the Privacy pane: the history stays on this computer, the only
// occasions Tavra goes online, and a button that shows the data folder in the file manager.
namespace LocalOnlyGroup {

inline constexpr const char* title = "Your data";
inline constexpr const char* revealButton = "Show in Folder";

SettingsGroup* make(const std::filesystem::path& dataDirectory,
                    const std::function<void(const std::filesystem::path&)>& reveal);

} // namespace LocalOnlyGroup
} // namespace orvel
