#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelStore/FileError.h"

#include <expected>
#include <filesystem>
#include <string_view>

// Private folders for the intermediate files of exports and imports. They always live in the
// temporary folder, never beside the destination: a password-protected export would otherwise
// lie there in the clear (on a USB stick or a synced folder), for good after a crash.
namespace orvel {

inline constexpr std::string_view scratchFolderPrefix = "orvel-transfer-";
inline constexpr std::string_view snapshotFolderPrefix = "orvel-import-";
// Our folders older than this were left by a crash and are removed.
inline constexpr double staleFolderAge = 24 * 60 * 60;

// The user's temporary folder ($TMPDIR, else /tmp).
std::filesystem::path temporaryDirectory();

// Makes `parent`/`name` with mode 0700; an existing name (folder, file or link) is an error.
std::expected<std::filesystem::path, FileError> makePrivateFolder(const std::filesystem::path& parent,
                                                                  std::string_view name);

// A new, empty "orvel-transfer-<UUID>" folder in the temporary folder (or the one given). The
// caller removes it when done. Stale folders of ours are removed first.
std::expected<std::filesystem::path, FileError> makeScratchDirectory();
std::expected<std::filesystem::path, FileError> makeScratchDirectory(const std::filesystem::path& temporaryFolder);

// Removes the "orvel-transfer-" and "orvel-import-" folders in `temporaryFolder` that belong to
// this user and were last changed more than staleFolderAge before `now`. Links are never
// followed; failures are ignored.
void removeStaleTransferFolders(const std::filesystem::path& temporaryFolder, Date now);

// Owns a scratch folder made above and removes it, with everything in it, when it goes.
class ScratchFolder {
public:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace orvel
