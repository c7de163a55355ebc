#pragma once

#include <filesystem>
#include <string>

namespace orvel::AppPaths {

// The data folder: $ORVEL_DATA_DIR when set, else $XDG_DATA_HOME/<storage name>
// (by default ~/.local/share/Tavra). Neither creates nor checks the folder.
std::filesystem::path dataDirectory();

// $XDG_CACHE_HOME/<storage name>, by default ~/.cache/Tavra.
std::filesystem::path cacheDirectory();

// $XDG_CONFIG_HOME/Tavra, by default ~/.config/Tavra: the settings files.
std::filesystem::path configDirectory();

// The build's version text, or "dev" when the build has none.
std::string appVersion();

} // namespace orvel::AppPaths
