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

private:
    void refreshIfChanged();

    std::vector<std::filesystem::path> directories_;
    std::string locale_;
    std::vector<std::filesystem::file_time_type> stamps_;
    bool scanned_ = false;
    std::vector<DesktopEntry> entries_; // visible entries, in precedence order
};

} // namespace orvel
