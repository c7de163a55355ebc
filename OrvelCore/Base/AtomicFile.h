#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <sys/types.h>

namespace orvel {

// Owns a POSIX file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now; a failing close can report a late write error, so its result counts.
    std::error_code close();

private:
    int fd_;
};

namespace AtomicFile {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
std::error_code writeAll(int fd, ByteView bytes);

// Replaces `target` so that a reader or a crash sees the old file or the new one, never a part:
// the bytes go to a hidden temporary file beside it (".<name>.XXXXXX"), reach the disk, and are
// renamed over the target; then the folder is synced so the rename survives a crash too.
// The temporary file is removed on failure. The folder must exist.
std::error_code write(const std::filesystem::path& target, ByteView bytes, mode_t mode = 0600);
inline std::error_code write(const std::filesystem::path& target, std::string_view text, mode_t mode = 0600) {
    return write(target, asBytes(text), mode);
}

// Syncs a folder so that renames inside it survive a crash.
void syncFolder(const std::filesystem::path& folder);

} // namespace AtomicFile
} // namespace orvel
