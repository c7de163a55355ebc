#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// How the Screenshots pane names folders.
namespace orvel::ScreenshotFolders {

// The watched screenshot folders in words: "your Desktop" for the Desktop, "your home folder" for
// the home folder (where a desktop without a Pictures folder points), else each folder's last
// path component; joined with ", " and a final " and "; "your screenshot folder" for none.
std::string displayName(const std::vector<std::filesystem::path>& locations, const std::filesystem::path& desktop,
                        const std::filesystem::path& home = {});

// The path with the home folder written as "~" when it lies inside it.
std::string abbreviated(std::string_view path, std::string_view home);

} // namespace orvel::ScreenshotFolders
