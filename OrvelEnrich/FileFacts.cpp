#include "OrvelEnrich/FileFacts.h"

#include "OrvelCore/Base/Ascii.h"

#include <QFile>
#include <QImageReader>

#include <poppler-document.h>
#include <poppler-global.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>

namespace orvel {

namespace {

// The libraries write their complaints about broken files to standard error; a copied file
// is outside input, so they stay quiet.
void silenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    });
}

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

struct InterruptState {
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;
};

int interrupted(void* opaque) {
    const auto* state = static_cast<const InterruptState*>(opaque);
    return state->stop.stop_requested() || std::chrono::steady_clock::now() > state->deadline ? 1 : 0;
}

} // namespace

std::optional<int> FileFacts::openRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info;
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
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        std::error_code itemError;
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
    silenceLibraries();
    InterruptState state{std::chrono::steady_clock::now() + mediaReadDeadline, std::move(stop)};
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        return std::nullopt;
    }
    context->interrupt_callback = {interrupted, &state};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", std::string(mediaDemuxers).c_str(), 0);
    const std::string url = "file:" + fdPath(fd);
    const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options); // frees on failure
    av_dict_free(&options);
    if (opened < 0) {
        return std::nullopt;
    }
    std::optional<double> seconds;
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE &&
        context->duration >= 0) {
        seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    }
    avformat_close_input(&context);
    return seconds;
}

std::optional<std::int64_t> FileFacts::pdfPageCount(int fd) {
    silenceLibraries();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(fdPath(fd)));
    if (!document) {
        return std::nullopt;
    }
    return document->pages();
}

std::optional<std::pair<std::int64_t, std::int64_t>> FileFacts::imagePixelSize(int fd) {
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
