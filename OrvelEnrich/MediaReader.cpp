#include "OrvelEnrich/MediaReader.h"

#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelCore/Base/Log.h"

#include <utility>

namespace orvel {

namespace {

const Logger log("enrich");

struct InterruptState {
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;
};

int interrupted(void* opaque) {
    const auto* state = static_cast<const InterruptState*>(opaque);
    return state->stop.stop_requested() || std::chrono::steady_clock::now() > state->deadline ? 1 : 0;
}

} // namespace

MediaReader::MediaReader(std::string moduleFile) : moduleFile_(std::move(moduleFile)) {}

const MediaReader& MediaReader::shared() {
    static const auto* reader = new MediaReader();
    return *reader;
}

const MediaReader::Entries& MediaReader::entries() const {
    std::call_once(loaded_, [this] {
        const auto module = LoadableModule::shared(moduleFile_);
        if (!module) {
            log.error("Copied files get no play times or page counts: {}", module.error());
            return;
        }
        Entries found{(*module)->function<TavraMediaDurationEntry>(media_module::durationEntry),
                      (*module)->function<TavraPdfPageCountEntry>(media_module::pageCountEntry)};
        if (!found.duration || !found.pageCount) {
            log.error("Copied files get no play times or page counts: {} lacks its entry points",
                      (*module)->path().string());
            return;
        }
        entries_ = found;
    });
    return entries_;
}

std::optional<double> MediaReader::mediaDuration(int fd, std::string_view demuxers,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 std::stop_token stop) const {
    const auto read = entries().duration;
    if (!read) {
        return std::nullopt;
    }
    InterruptState state{deadline, std::move(stop)};
    const std::string demuxerList(demuxers);
    double seconds = 0;
    if (read(fd, demuxerList.c_str(), interrupted, &state, &seconds) == 0) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<std::int64_t> MediaReader::pdfPageCount(int fd) const {
    const auto count = entries().pageCount;
    std::int64_t pages = 0;
    if (!count || count(fd, &pages) == 0) {
        return std::nullopt;
    }
    return pages;
}

} // namespace orvel
