// The tray menu built for a large history (it is built while the user waits for it to open),
// and thumbnails of a camera-sized JPEG decoded at list size, with the memory they need at peak.
// The menu needs a QApplication: run these alone (--benchmark_filter=StatusMenu|Thumbnail) when
// another benchmark of the run has made a plain Qt application first.
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvel;

bool ensureWidgetApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "tavra-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}

std::vector<ClipHeader> history(std::size_t count) {
    std::vector<ClipHeader> headers(count);
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < count; ++i) {
        ClipHeader& header = headers[i];
        header.id = std::int64_t(i + 1);
        header.title = "Clip number " + std::to_string(i) + " with a title of ordinary length for a menu entry";
        header.lastUsedAt = Date{double(random() % 100'000'000)};
        header.createdAt = header.lastUsedAt;
        header.source.appName = "Text Editor";
    }
    return headers;
}

void BM_StatusMenuRecentClips(benchmark::State& state) {
    const std::vector<ClipHeader> headers = history(std::size_t(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(StatusMenu::recentClips(headers));
    }
}
BENCHMARK(BM_StatusMenuRecentClips)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The whole menu as it is built on opening: the recent five found, titled and given their
// pictures, every other entry made.
void BM_StatusMenuPopulate(benchmark::State& state) {
    if (!ensureWidgetApplication()) {
        state.SkipWithError("needs a QApplication: run with --benchmark_filter=StatusMenu");
        return;
    }
    const std::vector<ClipHeader> headers = history(std::size_t(state.range(0)));
    StatusMenu::Sources sources;
    sources.headers = [&]() -> const std::vector<ClipHeader>& { return headers; };
    sources.isPaused = [] { return false; };
    StatusMenu::Actions actions;
    actions.activateRecent = [](std::int64_t, bool) {};
    actions.openPanel = [] {};
    actions.pause = [](int) {};
    actions.quit = [] {};
    StatusMenu status(sources, actions);
    QMenu menu;
    for (auto _ : state) {
        status.populate(menu);
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_StatusMenuPopulate)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A 4000 x 3000 photo-like JPEG (noise keeps it from compressing to nothing).
std::filesystem::path cameraJpeg() {
    static const std::filesystem::path file = [] {
        const auto path = std::filesystem::temp_directory_path() / "tavra-bench-camera.jpg";
        QImage image(4000, 3000, QImage::Format_RGB32);
        std::mt19937 random(3);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int noise = int(random() % 32);
                line[x] = qRgb((x / 16 + noise) % 256, (y / 12 + noise) % 256, (x + y) / 28 % 256);
            }
        }
        image.save(QString::fromStdString(path.string()), "JPEG", 90);
        return path;
    }();
    return file;
}

// Resident memory in kB from /proc/self/status ("VmRSS:" or "VmHWM:").
long statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

// Resets the peak (VmHWM) to the current resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <class Decode>
void measureDecode(benchmark::State& state, Decode decode) {
    const std::filesystem::path file = cameraJpeg();
    long peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const long before = statusKilobytes("VmRSS:");
        state.ResumeTiming();
        QImage image = decode(file);
        benchmark::DoNotOptimize(image.bits());
        state.PauseTiming();
        peakGrowth = std::max(peakGrowth, statusKilobytes("VmHWM:") - before);
        state.counters["width"] = image.width();
        state.counters["height"] = image.height();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = double(peakGrowth) / 1024;
}

void BM_ThumbnailJpeg4000x3000At64(benchmark::State& state) {
    measureDecode(state, [](const std::filesystem::path& file) {
        return ThumbnailCache::downsample(file, 64).value_or(QImage());
    });
}
BENCHMARK(BM_ThumbnailJpeg4000x3000At64)->Unit(benchmark::kMillisecond);

// For comparison: the whole image decoded and then scaled, which the cache never does.
void BM_ThumbnailJpeg4000x3000FullDecodeThenScale(benchmark::State& state) {
    measureDecode(state, [](const std::filesystem::path& file) {
        QImageReader reader(QString::fromStdString(file.string()));
        return reader.read().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    });
}
BENCHMARK(BM_ThumbnailJpeg4000x3000FullDecodeThenScale)->Unit(benchmark::kMillisecond);

} // namespace
