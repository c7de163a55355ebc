/*
 * Keeps payloads as files named after their content and finds them again by that name. write()
 * hashes the bytes and returns the name built from the digest; path() checks a name and joins it
 * to the root, and url() and read() both rely on it. collectGarbage() removes what the caller's
 * set does not list, so that set must hold every name still in use. The root path is the sole
 * state, and no operation changes it.
 */
#include "OrvelStore/AssetStore.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelStore/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace orvel {
namespace {

namespace fs = std::filesystem;

// lstat() does not follow links, so a symbolic link counts as present even when its target is
// gone.
bool pathExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::expected<AssetStore, FileError> AssetStore::open(std::filesystem::path root) {
    if (auto created = PrivateFolder::create(root); !created) {
        return std::unexpected(std::move(created).error());
    }
    return AssetStore(std::move(root));
}

std::string_view AssetStore::fileExtension(std::string_view pasteboardType) {
    return PasteboardTypes::fileExtension(pasteboardType, true);
}

std::string AssetStore::name(std::string_view hexDigest, std::string_view fileExtension) {
    std::string result;
    result.reserve(2 + 1 + hexDigest.size() + 1 + fileExtension.size());
    result.append(hexDigest.substr(0, 2)).append("/").append(hexDigest).append(".").append(fileExtension);
    return result;
}

std::optional<std::filesystem::path> AssetStore::path(std::string_view name) const {
    // Joining an absolute path to root_ would drop the root, and a NUL would cut the name short
    // once c_str() hands it to the system.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "3f/" the second pass starts at 3,
    // equal to the size, and finds an empty part.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return root_ / fs::path(name);
}

std::optional<Url> AssetStore::url(std::string_view name) const {
    auto file = path(name);
    if (!file) {
        return std::nullopt;
    }
    // The root may be a relative path; it is resolved against the current directory at the time of
    // the call.
    return Url::fileUrl(fs::absolute(*file).string());
}

std::expected<std::string, FileError> AssetStore::write(ByteView bytes,
                                                        std::string_view fileExtension) const {
    // The extension is the one part of the name not taken from the digest, and the target below is
    // joined without path(), so it is checked here.
    if (fileExtension.find('/') != std::string_view::npos ||
        fileExtension.find('\0') != std::string_view::npos) {
        return std::unexpected(FileError::fromErrno(EINVAL, std::string(fileExtension)));
    }
    std::string assetName = name(Sha256::hexDigest(bytes), fileExtension);
    const fs::path target = root_ / assetName;
    // The name stands for the content, so a file already there is accepted without reading it. Its
    // modification time stays as it was, and collectGarbage() judges its age by that.
    if (pathExists(target)) {
        return assetName;
    }
    const fs::path folder = target.parent_path();
    if (auto created = PrivateFolder::create(folder); !created) {
        return std::unexpected(std::move(created).error());
    }

    // A writer of the same bytes at the same time renames an equal file over it: both end well.
    // Temporary files (".<name>.XXXXXX") are never valid asset names, so nothing reads them.
    if (auto error = AtomicFile::write(target, bytes)) {
        return std::unexpected(FileError{error, target.string()});
    }
    return assetName;
}

std::expected<Bytes, FileError> AssetStore::read(std::string_view name) const {
    const auto file = path(name);
    if (!file) {
        return std::unexpected(FileError::fromErrno(EINVAL, std::string(name)));
    }
    // Non-blocking, so a stray FIFO under an asset name cannot hang the reader.
    FileDescriptor fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return std::unexpected(FileError::fromErrno(errno, file->string()));
    }
    // Asking the open descriptor rather than the path makes the checks hold for the very file
    // being read, even if another is renamed over it meanwhile.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(FileError::fromErrno(errno, file->string()));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(FileError::fromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, file->string()));
    }
    // One read into a buffer of the file's size: the bytes are copied once, from the page cache.
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FileError::fromErrno(errno, file->string()));
        }
        // The file was shortened after its size was taken. The resize below drops the unfilled
        // tail: with 100 bytes expected and 60 read, 60 are returned.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::int64_t
AssetStore::collectGarbage(const std::unordered_set<std::string>& keeping,
                           std::optional<std::filesystem::file_time_type> spareModifiedSince) const {
    std::error_code error;
    fs::recursive_directory_iterator entries(root_, fs::directory_options::none, error);
    if (error) {
        return 0;
    }
    std::int64_t total = 0;
    std::string name;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        const fs::directory_entry& entry = *entries;
        // Symbolic links are not regular files here: they are neither followed nor deleted.
        std::error_code statusError;
        const fs::file_status status = entry.symlink_status(statusError);
        if (statusError || !fs::is_regular_file(status)) {
            continue;
        }
        const fs::path& file = entry.path();
        // Rebuilds the form write() returns from the last two path components: <root>/3f/3fab.png
        // becomes "3f/3fab.png", which must match an entry of the set exactly.
        name = file.parent_path().filename().string();
        name.append("/").append(file.filename().string());
        if (keeping.contains(name)) {
            continue;
        }
        if (spareModifiedSince) {
            std::error_code timeError;
            const auto modified = entry.last_write_time(timeError);
            // A file whose time cannot be read stays, since it may be a new one.
            if (timeError || modified >= *spareModifiedSince) {
                continue;
            }
        }
        // The size is taken while the file still exists; if that fails, the file is removed all
        // the same but adds nothing to the total.
        std::error_code sizeError;
        const auto size = entry.file_size(sizeError);
        if (!sizeError) {
            total += static_cast<std::int64_t>(size);
        }
        std::error_code removeError;
        fs::remove(file, removeError);
    }
    return total;
}

} // namespace orvel
