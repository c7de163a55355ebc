#pragma once

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelStore/FileError.h"

#include <expected>
#include <filesystem>
#include <memory>

namespace orvel {

class ScratchFolder;

// The file an export writes, hidden beside its destination (".<name>.XXXXXX", created
// exclusively with mode 0600) until it is complete; then it reaches the disk and is renamed
// over the destination in one step, so a reader or a crash meets the old file or the new one,
// never a part. Unless committed, the hidden file is removed when this goes; its name is
// recorded in a scratch folder of its own first, so that the next start removes it should the
// process be killed meanwhile.
class DestinationFile {
public:
    static std::expected<DestinationFile, FileError> create(const std::filesystem::path& destination);
    // A new hidden name beside the destination: "." + its name + "." + random letters.
    static std::filesystem::path hiddenName(const std::filesystem::path& destination);

    DestinationFile(DestinationFile&& other) noexcept;
    DestinationFile& operator=(DestinationFile&&) = delete;
    DestinationFile(const DestinationFile&) = delete;
    DestinationFile& operator=(const DestinationFile&) = delete;
    ~DestinationFile();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& hiddenPath() const { return hidden_; }

    // Appends the bytes. Each finished stretch of a few mebibytes is handed to the disk at once,
    // without waiting, so the disk writes while the next bytes are made and the commit's fsync
    // has little left to wait for.
    std::expected<void, FileError> append(ByteView bytes);

    // fsync, close, rename over the destination, sync the folder. A failure leaves the
    // destination as it was and the hidden file to the destructor.
    std::expected<void, FileError> commit();

private:
    DestinationFile(std::filesystem::path destination, std::filesystem::path hidden, FileDescriptor fd);

    std::filesystem::path destination_;
    std::filesystem::path hidden_;
    FileDescriptor fd_;
    std::unique_ptr<ScratchFolder> record_;
    std::int64_t written_ = 0;
    std::int64_t handedOver_ = 0;
    bool committed_ = false;
};

} // namespace orvel
