#include "OrvelTransfer/ScratchDirectory.h"

#include "OrvelCore/Base/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orvel {

namespace fs = std::filesystem;

fs::path temporaryDirectory() {
    std::error_code error;
    auto folder = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : folder;
}

std::expected<fs::path, FileError> makePrivateFolder(const fs::path& parent, std::string_view name) {
    const fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) != 0)
        return std::unexpected(FileError::fromErrno(errno, folder.string()));
    // The umask only ever takes bits away; set the mode exactly all the same.
    if (::chmod(folder.c_str(), 0700) != 0) {
        const int error = errno;
        ::rmdir(folder.c_str());
        return std::unexpected(FileError::fromErrno(error, folder.string()));
    }
    return folder;
}

std::expected<fs::path, FileError> makeScratchDirectory() { return makeScratchDirectory(temporaryDirectory()); }

std::expected<fs::path, FileError> makeScratchDirectory(const fs::path& temporaryFolder) {
    removeStaleTransferFolders(temporaryFolder, Date::now());
    return makePrivateFolder(temporaryFolder, std::string(scratchFolderPrefix) + Uuid::random().uuidString());
}

void removeStaleTransferFolders(const fs::path& temporaryFolder, Date now) {
    DIR* dir = ::opendir(temporaryFolder.c_str());
    if (!dir)
        return;
    const double cutoff = now.unixSeconds() - staleFolderAge;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(scratchFolderPrefix) && !name.starts_with(snapshotFolderPrefix))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const double changed = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
        if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && changed < cutoff)
            stale.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : stale) {
        std::error_code ignored;
        fs::remove_all(temporaryFolder / name, ignored); // removes links inside, never their targets
    }
}

} // namespace orvel
