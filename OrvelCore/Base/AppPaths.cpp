/*
 * Works out the per-user folders from the environment. An XDG variable wins, then a fixed folder
 * under the home directory, which itself falls back from $HOME to the password database and then
 * to the root. Nothing is cached, so a changed variable shows in the next call. The scratch
 * variable moves the data folder alone; the cache and settings folders stay where they are.
 */
#include "OrvelCore/Base/AppPaths.h"

#include "OrvelCore/Base/BuildSettings.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace orvel::AppPaths {
namespace {

// An unset or empty variable counts as absent; so does a relative XDG base
// directory, which the XDG base-directory rules say to ignore.
std::optional<std::filesystem::path> environmentPath(const char* name, bool mustBeAbsolute) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path path(value);
    if (mustBeAbsolute && !path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::filesystem::path homeDirectory() {
    if (auto home = environmentPath("HOME", false)) {
        return *home;
    }
    // The entry lies in static storage that a later getpwuid call may overwrite, so its text is
    // copied into a path at once.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path xdgBase(const char* variable, const char* fallbackUnderHome) {
    if (auto base = environmentPath(variable, true)) {
        return *base;
    }
    return homeDirectory() / fallbackUnderHome;
}

} // namespace

std::optional<std::filesystem::path> scratchDataDirectory() {
    // A relative value is accepted here and is resolved against the working directory whenever the
    // path is used.
    return environmentPath("ORVEL_DATA_DIR", false);
}

std::filesystem::path dataDirectory() {
    if (auto scratch = scratchDataDirectory()) {
        return *scratch;
    }
    return dataHome() / BuildSettings::current().storageName;
}

std::filesystem::path dataHome() {
    return xdgBase("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path cacheHome() {
    return xdgBase("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path cacheDirectory() {
    return cacheHome() / BuildSettings::current().storageName;
}

std::filesystem::path configDirectory() {
    // This name is fixed and does not follow storageName, so builds with different storage names
    // share their settings.
    return xdgBase("XDG_CONFIG_HOME", ".config") / "Tavra";
}

std::string appVersion() {
    const std::string& version = BuildSettings::current().version;
    return version.empty() ? std::string("dev") : version;
}

} // namespace orvel::AppPaths
