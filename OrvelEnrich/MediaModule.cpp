// tavra-media.so: play times with libav, PDF page counts with poppler.
#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelEnrich/MediaModuleEntries.h"

#include <poppler-document.h>
#include <poppler-global.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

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

} // namespace

TAVRA_MODULE_EXPORT int tavra_media_duration(int fd, const char* demuxers, TavraMediaInterrupt interrupted,
                                             void* context, double* seconds) {
    silenceLibraries();
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        return 0;
    }
    format->interrupt_callback = {interrupted, context};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", demuxers, 0);
    const std::string url = "file:" + fdPath(fd);
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options); // frees on failure
    av_dict_free(&options);
    if (opened < 0) {
        return 0;
    }
    int found = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration != AV_NOPTS_VALUE &&
        format->duration >= 0) {
        *seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
        found = 1;
    }
    avformat_close_input(&format);
    return found;
}

TAVRA_MODULE_EXPORT int tavra_pdf_page_count(int fd, std::int64_t* pages) {
    silenceLibraries();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(fdPath(fd)));
    if (!document) {
        return 0;
    }
    *pages = document->pages();
    return 1;
}

static_assert(std::is_same_v<decltype(tavra_media_duration), TavraMediaDurationEntry>);
static_assert(std::is_same_v<decltype(tavra_pdf_page_count), TavraPdfPageCountEntry>);
