#include "OrvelStore/PrivateFolder.h"

#include <sys/stat.h>

#include <cerrno>

namespace orvel::PrivateFolder {
namespace {

constexpr mode_t privateMode = 0700;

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

} // namespace orvel::PrivateFolder
