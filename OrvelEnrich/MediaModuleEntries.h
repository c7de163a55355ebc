#pragma once

// The entry points of tavra-media.so, which reads play times and page counts with libav and
// poppler. The program loads it on first use (LoadableModule), so starting Tavra maps none of
// those libraries. Plain C types only: the module links none of our libraries.

#include <cstdint>

extern "C" {

// Nonzero asks a media read to stop (the caller's stop request or deadline).
using TavraMediaInterrupt = int (*)(void* context);

// The play time of the regular file open at `fd`, opened only by the `demuxers` named
// (comma-separated) and only as a file. Returns 1 and sets `*seconds` when the file has one,
// else 0. Leaves `fd` open.
using TavraMediaDurationEntry = int(int fd, const char* demuxers, TavraMediaInterrupt interrupted,
                                    void* context, double* seconds);

// The page count of the PDF open at `fd`: 1 and `*pages` set, or 0. Leaves `fd` open.
using TavraPdfPageCountEntry = int(int fd, std::int64_t* pages);

}

namespace orvel::media_module {

inline constexpr const char* fileName = "tavra-media.so";
inline constexpr const char* durationEntry = "tavra_media_duration";
inline constexpr const char* pageCountEntry = "tavra_pdf_page_count";

} // namespace orvel::media_module
