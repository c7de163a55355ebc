#pragma once

#include "OrvelCore/Base/AtomicFile.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace orvel::OutsideFile {

// Why a file that someone else may have put there was not read.
struct Refusal {
    enum class Reason { missing, unopenable, notRegular, tooLarge, unreadable };
    Reason reason = Reason::unopenable;
    int error = 0;              // errno for missing, unopenable and unreadable
    std::uint64_t sizeLimit = 0; // for tooLarge

    // For a log line: "it is a FIFO", "it is larger than 1048576 bytes", "Permission denied".
    std::string describe() const;
    bool operator==(const Refusal&) const = default;
};

// Opens a file to be read whole. The open never waits (a FIFO with no writer would block it for
// ever, a device could too), and only a regular file of at most `sizeLimit` bytes is accepted,
// so a FIFO, a device or a folder is refused at once.
std::expected<FileDescriptor, Refusal> open(const std::filesystem::path& path, std::uint64_t sizeLimit);

// The whole file, under the same rules; a file that grows past the limit while it is read is
// refused too.
std::expected<std::string, Refusal> read(const std::filesystem::path& path, std::uint64_t sizeLimit);

} // namespace orvel::OutsideFile
