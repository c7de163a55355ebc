/*
 * Replaces a file in one step by way of a temporary file, and holds the descriptor type that this
 * relies on. The order in write is what gives the guarantee: create, set the mode, write, sync,
 * close, rename, sync the folder. Each failure up to the rename removes the temporary file and
 * returns the error, leaving the target as it was.
 */
#include "OrvelCore/Base/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {
namespace {

constexpr std::string_view temporaryPrefix = ".";
constexpr std::string_view temporarySuffix = ".XXXXXX";

std::error_code lastError() { return {errno, std::generic_category()}; }

} // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

std::error_code FileDescriptor::close() {
    // Released before closing, so that the destructor cannot close the same number again after it
    // may have gone to another file.
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) {
        return lastError();
    }
    return {};
}

namespace AtomicFile {

std::error_code writeAll(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // A short write leaves the rest for the next round: after 4096 of 10000 bytes, 5904
        // remain.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) {
        ::fsync(fd.get());
    }
}

std::error_code write(const std::filesystem::path& target, ByteView bytes, mode_t mode) {
    const std::filesystem::path folder = target.parent_path();
    // For "notes.txt" the parent is empty and the template becomes ".notes.txt.XXXXXX". It must
    // share the target's folder, because rename does not work across file systems.
    std::string temporary = (folder / temporaryPrefix).string();
    temporary.append(target.filename().string()).append(temporarySuffix);
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isOpen()) {
        return lastError();
    }
    // The error comes in as an argument, so it is read from errno before unlink can change it.
    const auto fail = [&](std::error_code error) {
        ::unlink(temporary.c_str());
        return error;
    };
    // Unlike a mode given at creation, fchmod is not narrowed by the umask.
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(lastError());
    }
    if (auto error = writeAll(fd.get(), bytes)) {
        return fail(error);
    }
    // The bytes reach the disk before the name does; a crash leaves at most the temporary file.
    if (::fsync(fd.get()) != 0) {
        return fail(lastError());
    }
    if (auto error = fd.close()) {
        return fail(error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(lastError());
    }
    syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
    return {};
}

} // namespace AtomicFile
} // namespace orvel
