#pragma once

#include "OrvelEnrich/MediaModuleEntries.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvel {

// Play times and page counts through tavra-media.so, loaded on the first read. When the module
// cannot be loaded that is logged once and every read has no result, as when a file cannot be
// read.
class MediaReader {
public:
    explicit MediaReader(std::string moduleFile = media_module::fileName);

    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // The program's reader. Never destroyed, so a worker may still read while the process exits.
    static const MediaReader& shared();

    // The play time of the regular file open at `fd`, read only by `demuxers`; nullopt when it
    // has none, cannot be read, or the read is stopped or passes `deadline`.
    std::optional<double> mediaDuration(int fd, std::string_view demuxers,
                                        std::chrono::steady_clock::time_point deadline,
                                        std::stop_token stop = {}) const;
    std::optional<std::int64_t> pdfPageCount(int fd) const;

private:
    struct Entries {
        TavraMediaDurationEntry* duration = nullptr;
        TavraPdfPageCountEntry* pageCount = nullptr;
    };
    const Entries& entries() const;

    std::string moduleFile_;
    mutable std::once_flag loaded_;
    mutable Entries entries_;
};

} // namespace orvel
