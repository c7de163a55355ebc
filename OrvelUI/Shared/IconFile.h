#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel::IconFile {

// Icon files are a few kilobytes; a large drawing stays well under this.
inline constexpr std::uint64_t byteLimit = 4 * 1024 * 1024;

// Where icon themes are looked for, captured on the main thread (the icon theme settings are
// the GUI's) and then used on any thread.
struct Places {
    std::vector<std::string> themes;               // the user's theme first; "hicolor" is added last
    std::vector<std::filesystem::path> themeFolders; // folders holding theme folders
    std::vector<std::filesystem::path> pixmapFolders; // loose icons, asked last
    static Places current();
};

// The file of an icon named by a desktop entry's Icon= key: an absolute path as it is, else the
// theme icon of that name nearest to `side` pixels, through the themes and what they inherit,
// then the loose icons. Looks at folders and file types only, opens no file but index.theme.
std::optional<std::filesystem::path> find(const std::string& name, const Places& places, int side);

// The picture of an icon file, at most `side` pixels on its longer side. Only a regular file of
// at most byteLimit is read (a FIFO or a device named as the icon would block or never end);
// a refusal is logged. Any thread.
std::optional<QImage> load(const std::filesystem::path& file, int side);

} // namespace orvel::IconFile
