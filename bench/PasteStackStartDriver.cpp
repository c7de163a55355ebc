// How long starting a prepared Paste Stack holds the main thread: 1,000 clips chosen in a real
// history are read and made entries, the first goes onto the clipboard and the card comes up.
// A driver, not a Google Benchmark: the card is a window, so it needs a QApplication (offscreen
// unless the environment picks a platform; inside scripts/x11-session.sh, the real X server).
//
//   tavra-stack-driver [--clips N] [--runs R]
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelUI/Stack/StackHUD.h"

#include "BenchSupport.h"
#include "support/FakeActiveWindow.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/RecordingKeyPoster.h"

#include <QApplication>
#include <QEventLoop>

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace orvel;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    std::size_t clips = 1000;
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--clips") == 0) {
            clips = std::stoul(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::stoi(argv[i + 1]);
        }
    }

    bench::ScratchFolder folder("tavra-stack");
    auto opened = ClipStore::open(folder.path());
    if (!opened) {
        fmt::print(stderr, "{}\n", opened.error().description());
        return 1;
    }
    ClipLibrary library(std::shared_ptr<ClipStore>(std::move(*opened)));
    library.setSensitiveClassifier(ClipLibrary::detectorClassifier({}));
    for (std::size_t i = 0; i < clips; ++i) {
        const std::string text = fmt::format("clip number {} with a line of ordinary text to paste", i);
        ClipDraft draft;
        draft.items = {ClipItem{{{"public.utf8-plain-text", Bytes(text.begin(), text.end())}}}};
        draft.plainText = text;
        draft.capturedAt = Date{700'000'000.0 + static_cast<double>(i)};
        library.ingest(std::move(draft));
    }
    QEventLoop loop;
    library.afterPendingWrites([&] { loop.quit(); });
    loop.exec();
    const std::vector<ClipHeader> chosen(library.headers().begin(), library.headers().end());

    MemoryPasteboard pasteboard;
    test::FakeGlobalHotKeys hotKeys;
    test::RecordingKeyPoster keys;
    test::FakeActiveWindow desktop;
    PasteStackController stack(pasteboard, hotKeys, keys, desktop);
    stack.toast = [](const QString&, std::string_view) {};
    // As the application does after its launch.
    StackHUD hud;
    hud.follow(stack);
    hud.prepare();

    std::vector<double> times;
    std::vector<double> reads; // of that, making the entries from the history
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<PasteStackController::Entry> entries = PasteStackController::entries(chosen, library);
        reads.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        stack.start(std::move(entries));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (stack.queue().total() != static_cast<std::int64_t>(chosen.size())) {
            fmt::print(stderr, "the stack holds {} entries, not {}\n", stack.queue().total(), chosen.size());
            return 1;
        }
        stack.end();
        QCoreApplication::processEvents();
    }
    fmt::print("start of a prepared stack of {} clips on the {} platform, {} runs: median {:.2f} ms, "
               "p90 {:.2f} ms, max {:.2f} ms (first {:.2f} ms, of which {:.2f} ms reading the clips)\n",
               chosen.size(), QGuiApplication::platformName().toStdString(), runs, bench::percentile(times, 0.5),
               bench::percentile(times, 0.9), *std::ranges::max_element(times), times.front(), reads.front());
    return 0;
}
