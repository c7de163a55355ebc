/*
 * Makes directories that only their owner can use and tightens ones that already exist. create()
 * walks the path and adds one missing level at a time, leaving directories it finds as they are,
 * while narrow() strips the group and other bits from one existing directory. Failures come back
 * as an errno value with the path concerned.
 */
#include "OrvelStore/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvel::PrivateFolder {
namespace {

constexpr mode_t privateMode = 0700;

// stat follows symbolic links, so a link to a directory counts as one; a failed stat counts as no
// directory.
bool isDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::expected<void, FileError> create(const std::filesystem::path& folder) {
    if (isDirectory(folder)) {
        return {};
    }
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        // For "/home/a/x" the prefix grows through "/", "/home", "/home/a" and "/home/a/x".
        prefix /= part;
        if (part.empty() || part == "/" || part == ".") {
            continue;
        }
        if (::mkdir(prefix.c_str(), privateMode) == 0) {
            // mkdir leaves out what the umask takes away; the mode is meant exactly.
            if (::chmod(prefix.c_str(), privateMode) != 0) {
                return std::unexpected(FileError::fromErrno(errno, prefix.string()));
            }
            continue;
        }
        // Saved first, since the stat in isDirectory() may overwrite errno.
        const int error = errno;
        if (error == EEXIST) {
            if (isDirectory(prefix)) {
                continue;
            }
            return std::unexpected(FileError::fromErrno(ENOTDIR, prefix.string()));
        }
        return std::unexpected(FileError::fromErrno(error, prefix.string()));
    }
    return {};
}

std::expected<std::optional<unsigned>, FileError> narrow(const std::filesystem::path& folder) {
    // Through a descriptor, so the folder checked is the folder changed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(FileError::fromErrno(errno, folder.string()));
    }
    struct stat info {};
    std::optional<unsigned> was;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (info.st_uid == ::getuid() && (info.st_mode & 077) != 0) {
        // The mask only removes bits: 0755 becomes 0700 and 0550 becomes 0500.
        if (::fchmod(fd, info.st_mode & privateMode) == 0) {
            was = info.st_mode & 07777;
        } else {
            error = errno;
        }
    }
    ::close(fd);
    if (error != 0) {
        return std::unexpected(FileError::fromErrno(error, folder.string()));
    }
    return was;
}

} // namespace orvel::PrivateFolder
