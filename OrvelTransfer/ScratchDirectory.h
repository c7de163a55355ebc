#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelStore/FileError.h"

#include <expected>
#include <optional>
#include <filesystem>
#include <string_view>

// Private folders for the intermediate files of exports and imports. They never lie beside the
// destination (on a USB stick or a synced folder). The application stages them in a folder of its
// own data folder, which each start sweeps: whatever a killed transfer left there goes at once,
// with the half-written destination file it recorded. Each scratch folder holds a lock while its
// transfer runs, so a sweep never touches a live one, even of another process.
namespace orvel {

inline constexpr std::string_view scratchFolderPrefix = "orvel-transfer-";
inline constexpr std::string_view snapshotFolderPrefix = "orvel-import-";
// Our folders older than this were left by a crash and are removed.
inline constexpr double staleFolderAge = 24 * 60 * 60;

// The user's temporary folder ($TMPDIR, else /tmp).
std::filesystem::path temporaryDirectory();

// Where scratch folders are made from now on: a private folder (made with mode 0700 when first
// used), or none for the temporary folder.
void setStagingFolder(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> stagingFolder();
// The staging folder inside a data folder.
std::filesystem::path stagingFolderIn(const std::filesystem::path& dataFolder);

// Removes what transfers that are gone left in the staging folder: each scratch folder whose lock
// nobody holds, after the hidden destination file it recorded. Links are never followed.
void sweepStagingFolder(const std::filesystem::path& folder);

// Makes `parent`/`name` with mode 0700; an existing name (folder, file or link) is an error.
std::expected<std::filesystem::path, FileError> makePrivateFolder(const std::filesystem::path& parent,
                                                                  std::string_view name);

// A new, empty scratch folder: a "<UUID>" folder in the staging folder when one is set, else an
// "orvel-transfer-<UUID>" folder in the temporary folder (or the one given), whose stale folders
// of ours are removed first. The caller holds it with a ScratchFolder.
std::expected<std::filesystem::path, FileError> makeScratchDirectory();
std::expected<std::filesystem::path, FileError> makeScratchDirectory(const std::filesystem::path& temporaryFolder);

// Removes the "orvel-transfer-" and "orvel-import-" folders in `temporaryFolder` that belong to
// this user and were last changed more than staleFolderAge before `now`. Links are never
// followed; failures are ignored.
void removeStaleTransferFolders(const std::filesystem::path& temporaryFolder, Date now);

// Owns a scratch folder made above: holds its lock while it lives, then removes it with
// everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(std::filesystem::path path);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // Notes a file that a sweep should remove should this transfer die before it is done (the
    // hidden destination file); written before the file is made.
    std::expected<void, FileError> recordPartial(const std::filesystem::path& file);

private:
    std::filesystem::path path_;
    int lock_ = -1;
};

} // namespace orvel
