// The notch shelf's opening over a large history, measured as the program runs it: from the
// shelf being asked to open (a click on the notch; a rest of the pointer adds the fixed 0.14 s
// hover delay before it) to the first frame the shelf paints. Run inside scripts/x11-session.sh:
//   tavra-notch-driver <history folder> [--clips N] [--openings N]
// The folder is seeded with N clips (default 100,000) when it holds none. Before, one pulse is
// drawn frame by frame at 60 frames a second into its real window, and the main thread's time
// for each frame (state, shape, paint, flush) is printed.
#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/DevTools/PanelBenchmarks.h"
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchShelfController.h"
#include "OrvelUI/Notch/NotchShelfView.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <fmt/core.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace orvel;

namespace {

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One pulse, frame by frame as its timer would draw it.
void measurePulse() {
    NotchPulseState pulse;
    QRectF notch = *NotchShelfController::notchRect(*QGuiApplication::primaryScreen());
    auto panel = NotchShelfController::makePulsePanel(notch, pulse, [] { return NotchMeasures{}; });
    std::vector<double> frames;
    for (double t = 0; t < NotchPulseTimeline::end; t += 1.0 / 60) {
        const double start = threadMilliseconds();
        panel->setFrame(NotchPulseTimeline::at(t, false, false));
        panel->repaint();
        frames.push_back(threadMilliseconds() - start);
        QTest::qWait(16);
    }
    std::ranges::sort(frames);
    fmt::print("pulse frame main-thread ms: p50 {:.2f}  p95 {:.2f}  max {:.2f}  (n={})\n",
               PanelBenchmarks::percentile(frames, 0.5), PanelBenchmarks::percentile(frames, 0.95), frames.back(),
               frames.size());
}

class NoOwnerCheck final : public OwnerCheck {
public:
    Result authenticate(std::string_view) override { return {Outcome::failure, "measurement"}; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: tavra-notch-driver <history folder> [--clips N] [--openings N]\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::int64_t clips = 100'000;
    int openings = 30;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--clips") {
            clips = std::atoll(argv[i + 1]);
        } else if (std::string(argv[i]) == "--openings") {
            openings = std::atoi(argv[i + 1]);
        }
    }
    ::setenv("ORVEL_NOTCH", "200x32", 0);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    measurePulse();
    {
        auto store = ClipStore::open(folder);
        if (!store) {
            fmt::print(stderr, "cannot open {}\n", folder.string());
            return 1;
        }
        const auto first = (*store)->headerPage(std::nullopt, 1);
        if (first && first->headers.empty()) {
            fmt::print("seeding {} clips...\n", clips);
            if (auto seeded = Seeder::seed(clips, folder); !seeded) {
                fmt::print(stderr, "{}\n", seeded.error().description());
                return 1;
            }
        }
    }
    auto store = ClipStore::open(folder);
    ClipLibrary library(std::shared_ptr<ClipStore>(std::move(*store)));
    QTemporaryDir settings;
    UserDefaults defaults("com.velmorecraft.tavra", settings.path().toStdString());
    Preferences preferences(defaults);
    X11Pasteboard pasteboard;
    X11KeyPoster keyPoster;
    X11ActiveWindow activeWindow;
    PasteService pasteService(pasteboard, keyPoster, activeWindow, PasteScheduler::qtTimers());
    MemoryKeychain keychain;
    LockService locker(keychain, std::make_shared<NoOwnerCheck>(), [] { return LockService::LockedClips::unknown; });
    PanelViewModel panelModel(library);
    PanelController panel(panelModel, preferences, pasteService, locker, activeWindow);
    PanelViewModel shelfModel(library);
    NotchShelfController notch(&shelfModel, &panel, &activeWindow, preferences, defaults);

    bool loaded = false;
    library.load([&] { loaded = true; });
    (void)QTest::qWaitFor([&] { return loaded; }, 600'000);
    notch.rebuild();
    QScreen* screen = QGuiApplication::primaryScreen();
    // The parts of an opening on their own: the front application, and the model's fresh start.
    std::vector<double> front;
    std::vector<double> fresh;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        (void)activeWindow.frontmostApplication();
        front.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        shelfModel.willOpen();
        fresh.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::ranges::sort(front);
    std::ranges::sort(fresh);
    fmt::print("within an opening, ms p50: front application {:.1f}, model refresh {:.1f}\n",
               PanelBenchmarks::percentile(front, 0.5), PanelBenchmarks::percentile(fresh, 0.5));
    const std::size_t count = library.headers().size();
    for (int i = 0; i < openings; ++i) {
        const std::size_t before = notch.firstFrameDurations().size();
        notch.open(screen);
        (void)QTest::qWaitFor([&] { return notch.firstFrameDurations().size() > before; }, 5000);
        (void)QTest::qWaitFor([&] { return notch.shelfView() != nullptr && notch.shelfView()->isSettled(); }, 5000);
        notch.collapse(false);
        QTest::qWait(150);
    }
    std::vector<double> frames = notch.firstFrameDurations();
    std::ranges::sort(frames);
    // The first opening builds the shelf's window; the rest reuse it.
    fmt::print("notch shelf first frame ms: p50 {:.1f}  p95 {:.1f}  max {:.1f}  (n={})  clips={}  hover delay 140 ms "
               "not included\n",
               PanelBenchmarks::percentile(frames, 0.5), PanelBenchmarks::percentile(frames, 0.95),
               frames.empty() ? 0.0 : frames.back(), frames.size(), count);
    return 0;
}
