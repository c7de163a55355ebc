/*
 * Opens and reads files, returning a refusal with its cause when a check or a system call fails.
 * Reading goes through open, so type and size are checked before the first byte is taken, and the
 * bytes are then counted again because the size seen at opening may be out of date.
 */
#include "OrvelCore/Base/OutsideFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::OutsideFile {
namespace {

std::string_view typeName(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

Refusal failed(Refusal::Reason reason, int error) {
    return Refusal{.reason = reason, .error = error, .sizeLimit = 0};
}

} // namespace

std::string Refusal::describe() const {
    switch (reason) {
    case Reason::missing:
    case Reason::unopenable:
    case Reason::unreadable: return std::strerror(error);
    // Here error holds the file type bits stored by open, not an errno.
    case Reason::notRegular: return fmt::format("it is {}", typeName(static_cast<mode_t>(error)));
    case Reason::tooLarge: return fmt::format("it is larger than {} bytes", sizeLimit);
    }
    return {};
}

std::expected<FileDescriptor, Refusal> open(const std::filesystem::path& path, std::uint64_t sizeLimit) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY stops a
    // terminal at this path from becoming the controlling terminal.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen()) {
        // Copied at once, before a later call can overwrite errno.
        const int error = errno;
        return std::unexpected(failed(error == ENOENT ? Refusal::Reason::missing : Refusal::Reason::unopenable, error));
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer holds for the file that will be
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(failed(Refusal::Reason::unopenable, errno));
    if (!S_ISREG(info.st_mode)) // the file type travels in `error`, for describe()
        return std::unexpected(failed(Refusal::Reason::notRegular, static_cast<int>(info.st_mode & S_IFMT)));
    // A file of exactly sizeLimit bytes passes.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > sizeLimit)
        return std::unexpected(Refusal{.reason = Refusal::Reason::tooLarge, .error = 0, .sizeLimit = sizeLimit});
    // O_NONBLOCK means nothing for a regular file's reads; it stays on.
    return fd;
}

std::expected<std::string, Refusal> read(const std::filesystem::path& path, std::uint64_t sizeLimit) {
    auto fd = open(path, sizeLimit);
    if (!fd)
        return std::unexpected(fd.error());
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd->get(), buffer, sizeof buffer);
        // A signal arrived before any data did, so the read is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(failed(Refusal::Reason::unreadable, errno));
        if (count == 0)
            return contents;
        contents.append(buffer, static_cast<std::size_t>(count));
        // Checked after each chunk, so contents exceeds the limit by at most one buffer before the
        // refusal.
        if (contents.size() > sizeLimit)
            return std::unexpected(Refusal{.reason = Refusal::Reason::tooLarge, .error = 0, .sizeLimit = sizeLimit});
    }
}

} // namespace orvel::OutsideFile
