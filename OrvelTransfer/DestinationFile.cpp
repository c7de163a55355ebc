/*
 * Builds a file under a hidden name in the destination's own folder and swaps it in by rename,
 * which is atomic only within one file system. Creation records the hidden name before opening it,
 * appends go through the descriptor, and the commit syncs, closes and renames in that order. While
 * committed_ is false, the destructor unlinks the hidden name.
 */
#include "OrvelTransfer/DestinationFile.h"

#include "OrvelCore/Base/Uuid.h"
#include "OrvelTransfer/ScratchDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace orvel {

namespace fs = std::filesystem;

namespace {

// How much written data waits before it is handed to the disk.
constexpr std::int64_t writebackStretch = std::int64_t{8} << 20;

// A bare name such as "a.txt" has an empty parent, which cannot be opened as a folder, so it
// becomes ".".
fs::path folderOf(const fs::path& destination) {
    const auto parent = destination.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

std::expected<DestinationFile, FileError> DestinationFile::create(const fs::path& destination) {
    auto made = makeScratchDirectory();
    if (!made)
        return std::unexpected(made.error());
    auto record = std::make_unique<ScratchFolder>(*made);
    // Named and recorded before it exists: a kill at any later moment leaves it findable.
    const fs::path hidden = hiddenName(destination);
    if (auto recorded = record->recordPartial(hidden); !recorded)
        return std::unexpected(recorded.error());
    FileDescriptor fd(::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        return std::unexpected(FileError::fromErrno(errno, destination.string()));
    // The umask can take bits away from the mode given to open; this sets exactly 0600 whatever
    // the umask is.
    if (::fchmod(fd.get(), 0600) != 0) {
        // The unlink may overwrite errno, so the cause is kept first. No object exists yet whose
        // destructor would remove the file.
        const int error = errno;
        ::unlink(hidden.c_str());
        return std::unexpected(FileError::fromErrno(error, destination.string()));
    }
    DestinationFile file(destination, hidden, std::move(fd));
    file.record_ = std::move(record);
    return file;
}

fs::path DestinationFile::hiddenName(const fs::path& destination) {
    std::string name = ".";
    name.append(destination.filename().string());
    name.push_back('.');
    name.append(Uuid::random().uuidString().substr(0, 12));
    return folderOf(destination) / name;
}

DestinationFile::DestinationFile(fs::path destination, fs::path hidden, FileDescriptor fd)
    : destination_(std::move(destination)), hidden_(std::move(hidden)), fd_(std::move(fd)) {}

DestinationFile::DestinationFile(DestinationFile&& other) noexcept
    : destination_(std::move(other.destination_)), hidden_(std::move(other.hidden_)), fd_(std::move(other.fd_)),
      record_(std::move(other.record_)), written_(other.written_), handedOver_(other.handedOver_),
      committed_(other.committed_) {
    other.committed_ = true; // the moved-from shell owns nothing
}

DestinationFile::~DestinationFile() {
    if (!committed_)
        ::unlink(hidden_.c_str());
}

std::expected<void, FileError> DestinationFile::append(ByteView bytes) {
    if (auto error = AtomicFile::writeAll(fd_.get(), bytes))
        return std::unexpected(FileError{error, destination_.string()});
    written_ += static_cast<std::int64_t>(bytes.size());
    // Three appends of 3 MiB reach 9 MiB at the third, so the range from 0 to 9 MiB is handed over
    // and the next stretch counts from there.
    if (written_ - handedOver_ >= writebackStretch) {
        // Only a hint: where the file system can't, the commit's fsync does all of it.
        (void)::sync_file_range(fd_.get(), handedOver_, written_ - handedOver_, SYNC_FILE_RANGE_WRITE);
        handedOver_ = written_;
    }
    return {};
}

std::expected<void, FileError> DestinationFile::commit() {
    // EINVAL means the file does not support syncing, which need not stop the commit; other errors
    // end it before the destination is touched.
    if (::fsync(fd_.get()) != 0 && errno != EINVAL)
        return std::unexpected(FileError::fromErrno(errno, destination_.string()));
    if (auto error = fd_.close())
        return std::unexpected(FileError{error, destination_.string()});
    if (::rename(hidden_.c_str(), destination_.c_str()) != 0)
        return std::unexpected(FileError::fromErrno(errno, destination_.string()));
    committed_ = true;
    // The rename is a change to the folder, so the folder is synced too for the new name to last
    // through a crash.
    AtomicFile::syncFolder(folderOf(destination_));
    return {};
}

} // namespace orvel
