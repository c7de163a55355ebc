/*
 * Makes private folders for a transfer's intermediate files and clears those that dead transfers
 * left. A process-wide staging path, guarded by a mutex, decides whether makeScratchDirectory()
 * works in the staging folder or, when the path is unset, in the temporary one. A ScratchFolder
 * then holds a flock on a file inside the new folder, and sweepStagingFolder tries that same lock
 * to tell a running transfer from a dead one. In the temporary folder no lock is consulted:
 * removeStaleTransferFolders goes by name prefix, owner and age.
 */
#include "OrvelTransfer/ScratchDirectory.h"

#include "OrvelCore/Base/Uuid.h"

#include "OrvelCore/Base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace orvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stagingFolderName = "Transfers";
// Inside each scratch folder: the lock its transfer holds, and the partial file it recorded.
constexpr const char* lockFileName = ".lock";
constexpr const char* partialFileName = ".partial";

std::mutex stagingMutex;
// Hands out a reference to the shared value, so callers must hold stagingMutex for as long as they
// use it.
std::optional<fs::path>& staging() {
    static std::optional<fs::path> folder;
    return folder;
}

// The staging folder, made private on first use; a link or another owner's folder is refused.
std::expected<fs::path, FileError> readyStagingFolder(const fs::path& folder) {
    // An existing entry is accepted here because the checks below judge what it is. Only the last
    // path component is made, so the parent must exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(FileError::fromErrno(errno, folder.string()));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(FileError::fromErrno(errno, folder.string()));
    // lstat describes a link itself, not its target, so a link fails S_ISDIR. A folder with
    // another owner is reported as ENOTDIR too.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::unexpected(FileError::fromErrno(ENOTDIR, folder.string()));
    // The mask keeps the setuid, setgid and sticky bits in the comparison: 0755 and 02700 both
    // differ from 0700 and lead to chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(FileError::fromErrno(errno, folder.string()));
    return folder;
}

// The file a dead transfer recorded, removed when it is still a regular file of ours with a
// hidden name (what DestinationFile makes); anything else there is left alone.
void removeRecordedPartial(int scratch) {
    FileDescriptor record(::openat(scratch, partialFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!record.isOpen())
        return;
    std::string path(4096, '\0');
    const ssize_t got = ::read(record.get(), path.data(), path.size());
    if (got <= 0)
        return;
    path.resize(static_cast<std::size_t>(got));
    const fs::path partial(path);
    struct stat info {};
    // A relative path would resolve against the sweeping process's working directory, so it is
    // refused. "/media/a/.out" passes the name tests; "/media/a/out" and ".out" do not.
    if (!partial.is_absolute() || !partial.filename().string().starts_with(".") ||
        ::lstat(partial.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return;
    ::unlink(partial.c_str());
}

} // namespace

void setStagingFolder(std::optional<fs::path> folder) {
    const std::lock_guard lock(stagingMutex);
    staging() = std::move(folder);
}

// Returns a copy, which stays valid after the mutex is released even if another thread sets a new
// folder.
std::optional<fs::path> stagingFolder() {
    const std::lock_guard lock(stagingMutex);
    return staging();
}

fs::path stagingFolderIn(const fs::path& dataFolder) { return dataFolder / std::string(stagingFolderName); }

void sweepStagingFolder(const fs::path& folder) {
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.isOpen())
        return;
    std::vector<std::string> names;
    // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and
    // root stays open for the openat calls below.
    if (DIR* dir = ::fdopendir(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        ::closedir(dir);
    }
    for (const auto& name : names) {
        FileDescriptor scratch(::openat(root.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::error_code ignored;
        if (!scratch.isOpen()) {
            fs::remove_all(folder / name, ignored); // not a folder of ours: no transfer owns it
            continue;
        }
        FileDescriptor lock(::openat(scratch.get(), lockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        // AT_REMOVEDIR behaves like rmdir: a folder that holds anything makes it fail and stays.
        if (!lock.isOpen()) {
            // Killed before it took its lock, so before it wrote anything: empty, or being made.
            ::unlinkat(root.get(), name.c_str(), AT_REMOVEDIR);
            continue;
        }
        // The kernel drops a flock when its holder dies, so a leftover lock file alone does not
        // mark a live transfer. LOCK_NB makes a held lock fail at once instead of stalling the
        // sweep.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // a transfer still running
        // Must come before remove_all, which deletes the record along with the folder. The lock
        // stays held until the end of this iteration.
        removeRecordedPartial(scratch.get());
        fs::remove_all(folder / name, ignored);
    }
}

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
        // Saved first, since rmdir may overwrite errno.
        const int error = errno;
        ::rmdir(folder.c_str());
        return std::unexpected(FileError::fromErrno(error, folder.string()));
    }
    return folder;
}

// A staging folder that cannot be made ready is an error; there is no fall back to the temporary
// folder. Staged names need no prefix, because the sweep considers every entry.
std::expected<fs::path, FileError> makeScratchDirectory() {
    if (const auto folder = stagingFolder()) {
        auto ready = readyStagingFolder(*folder);
        if (!ready)
            return std::unexpected(ready.error());
        return makePrivateFolder(*ready, Uuid::random().uuidString());
    }
    return makeScratchDirectory(temporaryDirectory());
}

std::expected<fs::path, FileError> makeScratchDirectory(const fs::path& temporaryFolder) {
    removeStaleTransferFolders(temporaryFolder, Date::now());
    return makePrivateFolder(temporaryFolder, std::string(scratchFolderPrefix) + Uuid::random().uuidString());
}

void removeStaleTransferFolders(const fs::path& temporaryFolder, Date now) {
    DIR* dir = ::opendir(temporaryFolder.c_str());
    if (!dir)
        return;
    // With now at 1,000,000 s the cutoff is 913,600: a folder changed at 913,599.5 is stale, one
    // changed at exactly 913,600 is kept.
    const double cutoff = now.unixSeconds() - staleFolderAge;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(scratchFolderPrefix) && !name.starts_with(snapshotFolderPrefix))
            continue;
        struct stat info {};
        // Without AT_SYMLINK_NOFOLLOW a link with our prefix would be judged by the folder it
        // points to; this way it fails S_ISDIR.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const double changed = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
        if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && changed < cutoff)
            stale.emplace_back(name);
    }
    ::closedir(dir);
    // Deleted only after the listing is closed, so removals do not disturb readdir.
    for (const auto& name : stale) {
        std::error_code ignored;
        fs::remove_all(temporaryFolder / name, ignored); // removes links inside, never their targets
    }
}

} // namespace orvel

namespace orvel {

// Expects a newly made folder: O_EXCL refuses a lock file that already exists. O_CLOEXEC matters
// because a flock lasts while any inherited copy of the descriptor is open, so a program started
// meanwhile could otherwise prolong it.
ScratchFolder::ScratchFolder(fs::path path) : path_(std::move(path)) {
    // Taken at once: until the lock exists a sweep removes the folder only while it is empty.
    lock_ = ::open((path_ / lockFileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_ >= 0)
        (void)::flock(lock_, LOCK_EX);
}

// The folder goes while the lock is still held; closing first would let a sweep take the lock and
// work on the same folder during the removal.
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (lock_ >= 0)
        ::close(lock_);
}

// Stored as an absolute path, since a later sweep may run in another working directory and skips
// relative records: ".out" noted in "/home/a" becomes "/home/a/.out". A failure names the record,
// not the file it was to describe.
std::expected<void, FileError> ScratchFolder::recordPartial(const fs::path& file) {
    const std::string text = fs::absolute(file).string();
    if (auto error = AtomicFile::write(path_ / partialFileName, asBytes(text)))
        return std::unexpected(FileError{error, (path_ / partialFileName).string()});
    return {};
}

} // namespace orvel
