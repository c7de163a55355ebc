// The application controller end to end on the real desktop, run inside scripts/x11-session.sh:
//   tavra-app-driver seed FOLDER [COUNT]   stores COUNT (100,000) generated clips in FOLDER
//   tavra-app-driver launch FOLDER [COPIES] launches the controller on FOLDER and reports
//     - process start -> capture running (the monitor started), and the longest time the
//       event loop could not run on the way (a 1 ms timer's largest gap); then the same for the
//       rest of the history, listed in pages while capture already runs;
//     - for COPIES (100) copies made with xclip: xclip start -> in the history, and the
//       clipboard's change event -> in the history (p50, p95, max).
//   tavra-app-driver firstrun FOLDER [RUNS]  launches the controller on FOLDER with no settings
//     (a first start), RUNS (10) times, and reports launch() (where the launch decides to show
//     the first-run window) -> its first paint, and launch() -> capture running with and without
//     the window. The first run of the process is the cold one a real first start meets.
// Two processes, so that the launch is measured from a fresh process start.
#include "DriverEnvironment.h"

#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Onboarding/OnboardingController.h"
#include "OrvelUI/Onboarding/OnboardingWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <fmt/core.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvel;

// Milliseconds since this process started, from the kernel's record of its start.
double millisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        rest >> field;
    }
    const double startedSeconds = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - startedSeconds) * 1000;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

void report(const std::string& what, const std::vector<double>& ms) {
    fmt::print("{:<34} n={:<4} p50={:7.1f} ms  p95={:7.1f} ms  max={:7.1f} ms\n", what, ms.size(),
               percentile(ms, 0.5), percentile(ms, 0.95), ms.empty() ? 0 : *std::ranges::max_element(ms));
}

int seed(const std::filesystem::path& folder, std::int64_t count) {
    auto seeded = Seeder::seed(count, folder);
    if (!seeded) {
        fmt::print(stderr, "seeding failed\n");
        return 1;
    }
    fmt::print("seeded {} clips into {}\n", count, folder.string());
    return 0;
}

int launch(int argc, char** argv, const std::filesystem::path& folder, int copies) {
    // The libraries' loading and start-up, before any code of the program runs.
    const double mainEntered = millisecondsSinceProcessStart();
    QApplication application(argc, argv);
    QTemporaryDir config;

    const double applicationMade = millisecondsSinceProcessStart();
    AppEnvironment environment = bench::driverEnvironment(folder, config);
    auto* pasteboard = environment.pasteboard.get();

    // The event loop's longest gap: a 1 ms timer that notes how late it fires.
    QElapsedTimer sinceTick;
    double longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start(1);
    sinceTick.start();

    AppController controller(std::move(environment));
    controller.preferences().setWatchScreenshots(false);
    const double environmentMade = millisecondsSinceProcessStart();
    if (!controller.launch()) {
        return 1;
    }
    const double launched = millisecondsSinceProcessStart();
    // From here on the event loop runs: its blocks are measured from this moment.
    sinceTick.restart();
    longestGap = 0;
    QEventLoop loading;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (controller.isCaptureReady()) {
            loading.quit();
        }
    });
    poll.start(0);
    loading.exec();
    poll.stop();
    const double ready = millisecondsSinceProcessStart();
    const double blockedBeforeCapture = longestGap;
    const std::size_t listedAtCapture = controller.library()->headers().size();

    // The older pages, merged while capture already runs.
    longestGap = 0;
    QEventLoop paging;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!controller.library()->isLoading()) {
            paging.quit();
        }
    });
    poll.start(0);
    paging.exec();
    poll.stop();
    const double wholeHistory = millisecondsSinceProcessStart();
    ticker.stop();
    fmt::print("  main() entered {:.1f} ms, QApplication made {:.1f} ms, desktop services and controller {:.1f} ms, "
               "launch() returned {:.1f} ms\n",
               mainEntered, applicationMade, environmentMade, launched);
    fmt::print("process start -> capture running: {:.1f} ms with {} clips listed; longest event-loop block after "
               "launch() {:.1f} ms\n",
               ready, listedAtCapture, blockedBeforeCapture);
    fmt::print("process start -> whole history listed: {:.1f} ms with {} clips; longest event-loop block meanwhile "
               "{:.1f} ms\n",
               wholeHistory, controller.library()->headers().size(), longestGap);

    // The launch's maintenance pass runs on the write queue; copies are timed once it is done.
    QElapsedTimer maintenance;
    maintenance.start();
    bool settled = false;
    controller.library()->afterPendingWrites([&] { settled = true; });
    // The pass runs as a chain of short jobs: the writes pending now include its first only.
    while (!settled || controller.library()->isMaintaining()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    fmt::print("launch maintenance finished {} ms later; {} clips remain\n", maintenance.elapsed(),
               controller.library()->headers().size());

    std::vector<double> fromXclip;
    std::vector<double> fromEvent;
    QElapsedTimer sinceCopy;
    std::optional<double> eventAt;
    pasteboard->addChangeObserver([&] {
        if (!eventAt) {
            eventAt = static_cast<double>(sinceCopy.nsecsElapsed()) / 1e6;
        }
    });
    int lost = 0;
    for (int i = 0; i < copies; ++i) {
        const std::string text = fmt::format("launch driver copy {}", i);
        eventAt.reset();
        QProcess xclip;
        sinceCopy.start();
        xclip.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-i"});
        xclip.write(text.c_str());
        xclip.closeWriteChannel();
        QEventLoop waiting;
        QTimer check;
        std::optional<double> storedAt;
        QObject::connect(&check, &QTimer::timeout, [&] {
            const auto& headers = controller.library()->headers();
            if (!headers.empty() && headers.front().title == text) {
                storedAt = static_cast<double>(sinceCopy.nsecsElapsed()) / 1e6;
                waiting.quit();
            } else if (sinceCopy.elapsed() > 5000) {
                waiting.quit();
            }
        });
        check.start(1);
        waiting.exec();
        if (storedAt && eventAt) {
            fromXclip.push_back(*storedAt);
            fromEvent.push_back(*storedAt - *eventAt);
        } else {
            ++lost;
        }
        xclip.kill();
        xclip.waitForFinished(1000);
    }
    report("xclip start -> in history", fromXclip);
    report("change event -> in history", fromEvent);
    if (lost > 0) {
        fmt::print("{} copies did not arrive within 5 s\n", lost);
    }
    return lost > 0 ? 1 : 0;
}

// First starts in this process, alternately with and without the first-run window: the window's
// first paint after the launch decided to show it, and launch() -> capture running in both kinds.
int firstRun(int argc, char** argv, const std::filesystem::path& folder, int runs) {
    QApplication application(argc, argv);
    std::vector<double> toPaint;
    std::vector<double> launchToPaint;
    std::vector<double> captureWithWindow;
    std::vector<double> captureWithout;
    for (int run = 0; run < 2 * runs; ++run) {
        const bool withWindow = run % 2 == 0;
        QTemporaryDir config;
        AppEnvironment environment = bench::driverEnvironment(folder, config);
        AppController controller(std::move(environment));
        controller.preferences().setWatchScreenshots(false);
        // The login choice is left alone: Finish is never pressed here.
        OnboardingWindows windows(controller.onboardingHost(), {[] { return false; }, [](bool) {}});
        if (!withWindow) {
            controller.onboarding.showOnboarding = {};
        }

        QElapsedTimer clock;
        std::optional<double> painted;
        struct PaintWatch final : QObject {
            std::function<void()> onPaint;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint && onPaint) {
                    onPaint();
                    onPaint = {};
                }
                return QObject::eventFilter(watched, event);
            }
        } watch;
        QElapsedTimer sinceLaunch;
        std::optional<double> paintedSinceLaunch;
        watch.onPaint = [&] {
            painted = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            paintedSinceLaunch = static_cast<double>(sinceLaunch.nsecsElapsed()) / 1e6;
        };
        if (withWindow) {
            const auto show = controller.onboarding.showOnboarding;
            controller.onboarding.showOnboarding = [&, show] {
                clock.start();
                show();
                if (OnboardingController* onboarding = windows.onboarding()) {
                    onboarding->window()->installEventFilter(&watch);
                }
            };
        }
        sinceLaunch.start();
        if (!controller.launch()) {
            return 1;
        }
        std::optional<double> captured;
        QEventLoop waiting;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!captured && controller.isCaptureReady()) {
                captured = static_cast<double>(sinceLaunch.nsecsElapsed()) / 1e6;
            }
            if ((captured && (painted || !withWindow)) || sinceLaunch.elapsed() > 10000) {
                waiting.quit();
            }
        });
        poll.start(0);
        waiting.exec();
        if (!captured || (withWindow && !painted)) {
            fmt::print(stderr, "run {}: the first-run window was not painted or capture did not start\n", run);
            return 1;
        }
        if (withWindow) {
            toPaint.push_back(*painted);
            launchToPaint.push_back(*paintedSinceLaunch);
            captureWithWindow.push_back(*captured);
        } else {
            captureWithout.push_back(*captured);
        }
    }
    // The launch decides inside launch(); the window is built once capture runs.
    report("window built -> first paint", toPaint);
    report("launch() -> first-run first paint", launchToPaint);
    report("launch() -> capture, with window", captureWithWindow);
    report("launch() -> capture, without", captureWithout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fmt::print(stderr, "usage: {} seed FOLDER [COUNT] | launch FOLDER [COPIES] | firstrun FOLDER [RUNS]\n",
                   argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path folder = argv[2];
    if (mode == "seed") {
        return seed(folder, argc > 3 ? std::stoll(argv[3]) : 100'000);
    }
    if (mode == "firstrun") {
        return firstRun(argc, argv, folder, argc > 3 ? std::stoi(argv[3]) : 10);
    }
    return launch(argc, argv, folder, argc > 3 ? std::stoi(argv[3]) : 100);
}
