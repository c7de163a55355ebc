#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace orvel {

// What the file-facts job learns of a copied file or folder.
struct FileFacts {
    std::int64_t fileSize = 0;
    std::optional<double> durationSeconds;
    std::optional<std::int64_t> pageCount;
    std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize; // width, height

    // Extensions (lower-cased) read as audio or video.
    static constexpr std::array<std::string_view, 10> mediaExtensions = {
        "mov", "mp4", "m4v", "avi", "mkv", "webm", "m4a", "mp3", "wav", "aiff"};
    // The demuxers of those files; a file is never read by another one (a playlist demuxer would
    // open further files or addresses).
    static constexpr std::string_view mediaDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,avi,matroska,webm,mp3,wav,aiff";
    // A media file that takes longer to read than this gets no play time.
    static constexpr std::chrono::seconds mediaReadDeadline{5};

    // The facts of what is at the path; nullopt when nothing exists there. Only regular files
    // are opened: a FIFO or a device counts with its size and is never read.
    static std::optional<FileFacts> collect(const std::string& path, std::stop_token stop = {});

    // A folder's size is the sum of every regular file inside it, at every depth (links are not
    // followed); anything else has its own size. Never fails: what cannot be read counts 0.
    static std::int64_t totalFileSize(const std::filesystem::path& path);

    // A read-only descriptor of the path when it names a regular file (opened without blocking,
    // then checked with fstat, so a FIFO put there never holds the caller); the caller closes it.
    static std::optional<int> openRegularFile(const std::filesystem::path& path);

    // Each reads the regular file open at `fd` and leaves the descriptor open.
    static std::optional<double> mediaDuration(int fd, std::stop_token stop = {});
    static std::optional<std::int64_t> pdfPageCount(int fd);
    static std::optional<std::pair<std::int64_t, std::int64_t>> imagePixelSize(int fd);
};

} // namespace orvel
