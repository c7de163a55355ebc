#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvel::AppPaths {

// The scratch data folder named by $ORVEL_DATA_DIR, or nullopt when the variable is unset
// or empty. This is the one test for "running on a scratch folder": the seeding modes
// refuse without it and the migration from an older build stays away with it. An empty
// value must not count, or seeding would write test clips into the real history.
std::optional<std::filesystem::path> scratchDataDirectory();

// The data folder: the scratch folder when there is one, else $XDG_DATA_HOME/<storage name>
// (by default ~/.local/share/Tavra). Neither creates nor checks the folder.
std::filesystem::path dataDirectory();

// $XDG_DATA_HOME (by default ~/.local/share) and $XDG_CACHE_HOME (by default ~/.cache):
// the folders the data and cache folders are made in.
std::filesystem::path dataHome();
std::filesystem::path cacheHome();

// $XDG_CACHE_HOME/<storage name>, by default ~/.cache/Tavra.
std::filesystem::path cacheDirectory();

// $XDG_CONFIG_HOME/Tavra, by default ~/.config/Tavra: the settings files.
std::filesystem::path configDirectory();

// The build's version text, or "dev" when the build has none.
std::string appVersion();

} // namespace orvel::AppPaths
