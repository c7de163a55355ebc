#pragma once

#include "OrvelCore/Base/DesktopEntry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// The applications' desktop entries of the XDG data folders, read once and read
// again when a folder changes, for matching windows to applications.
class DesktopEntryIndex {
public:
    // The applications folders in precedence order: $XDG_DATA_HOME/applications
    // (default ~/.local/share), then those of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> standardDirectories();

    // Folders in precedence order, and the locale for names ($LC_ALL, $LC_MESSAGES or $LANG when empty).
    explicit DesktopEntryIndex(std::vector<std::filesystem::path> directories = standardDirectories(),
                               std::string locale = {});

    // The entry of a window's WM_CLASS (instance and class): first one whose
    // StartupWMClass equals the class or else the instance, then one whose id equals
    // the class or else the instance ignoring ASCII case.
    std::optional<DesktopEntry> match(std::string_view instance, std::string_view windowClass);

    // The entry of an application identifier (a desktop-file id, or a window class where no
    // entry had one): the entry with that id, else one whose StartupWMClass is it, else one
    // whose id equals it ignoring ASCII case.
    std::optional<DesktopEntry> find(std::string_view identifier);

    // The application identifier a chosen file stands for, the same the window matching above
    // gives its windows: a desktop file of these folders gives its id; another desktop file its
    // StartupWMClass (the window class its windows are then known by), else its file name
    // without ".desktop"; an executable program the id of the entry that starts it, else its
    // file name with the first letter in upper case, the window class toolkits derive from it.
    // None for a file that is neither an application's desktop entry nor an executable.
    std::optional<std::string> identifierOfFile(const std::filesystem::path& file);

    // Every visible entry, in precedence order of the folders and by path within one.
    const std::vector<DesktopEntry>& entries();

private:
    void refreshIfChanged();

    std::vector<std::filesystem::path> directories_;
    std::string locale_;
    std::vector<std::filesystem::file_time_type> stamps_;
    bool scanned_ = false;
    std::vector<DesktopEntry> entries_; // visible entries, in precedence order
};

} // namespace orvel
