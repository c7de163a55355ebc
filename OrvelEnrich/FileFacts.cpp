/*
 * Gathers what can be told about a path: its size first, then one further fact that depends on the
 * extension. collect() stats the path, takes the size from totalFileSize(), and goes on only if
 * openRegularFile() yields a descriptor. That descriptor is lent to one of three readers, for play
 * time, page count or pixel size, and collect() closes it afterwards.
 */
#include "OrvelEnrich/FileFacts.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelEnrich/MediaReader.h"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace orvel {

std::optional<int> FileFacts::openRegularFile(const std::filesystem::path& path) {
    // O_NOCTTY keeps a terminal at this path from becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info;
    // Checks the open descriptor, not the path, so the file tested is the file later read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

std::int64_t FileFacts::totalFileSize(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    }
    std::int64_t total = 0;
    std::filesystem::recursive_directory_iterator it(
        path, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
        return 0;
    }
    // A failed increment sets the iterator to the end, so the sizes added so far are returned.
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        std::error_code itemError;
        // is_regular_file follows links, so the link test is what keeps a linked file out of the
        // sum.
        if (it->is_regular_file(itemError) && !it->is_symlink(itemError)) {
            const auto size = it->file_size(itemError);
            if (!itemError) {
                total += static_cast<std::int64_t>(size);
            }
        }
    }
    return total;
}

std::optional<double> FileFacts::mediaDuration(int fd, std::stop_token stop) {
    return MediaReader::shared().mediaDuration(fd, mediaDemuxers, std::chrono::steady_clock::now() + mediaReadDeadline,
                                               std::move(stop));
}

std::optional<std::int64_t> FileFacts::pdfPageCount(int fd) { return MediaReader::shared().pdfPageCount(fd); }

std::optional<std::pair<std::int64_t, std::int64_t>> FileFacts::imagePixelSize(int fd) {
    // QFile closes the copy, which leaves the caller's fd open; both share one file offset.
    const int copy = ::dup(fd);
    QFile file;
    if (copy < 0 || !file.open(copy, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (copy >= 0) {
            ::close(copy);
        }
        return std::nullopt;
    }
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid()) {
        return std::nullopt;
    }
    return std::pair<std::int64_t, std::int64_t>(size.width(), size.height());
}

std::optional<FileFacts> FileFacts::collect(const std::string& path, std::stop_token stop) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    FileFacts facts;
    facts.fileSize = totalFileSize(path);
    const auto fd = openRegularFile(path);
    if (!fd) {
        return facts;
    }
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) {
        // substr(1) drops the dot: "Clip.MP4" gives ".MP4", then "mp4", which is in
        // mediaExtensions.
        extension = Ascii::lowercased(extension.substr(1));
    }
    if (std::ranges::find(mediaExtensions, extension) != mediaExtensions.end()) {
        facts.durationSeconds = mediaDuration(*fd, std::move(stop));
    } else if (extension == "pdf") {
        facts.pageCount = pdfPageCount(*fd);
    } else {
        facts.pixelSize = imagePixelSize(*fd);
    }
    ::close(*fd);
    return facts;
}

} // namespace orvel
