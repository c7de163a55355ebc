// Copies made while the launch's maintenance pass deletes a large history, end to end on the
// real desktop. Run inside scripts/x11-session.sh over a copy of a seeded folder (the pass
// deletes from it):
//   tavra-maintenance-driver seed FOLDER [COUNT]  stores COUNT (100,000) generated clips in FOLDER
//   tavra-maintenance-driver FOLDER [COPIES]
//   tavra-maintenance-driver one-job FOLDER   times the same deletions made as one job each step,
//     the way the pass ran before it was split: a copy made meanwhile waited for all of it
// launches the controller on FOLDER, waits until the whole history is listed (the pass starts
// then), and at once copies COPIES (100) texts with xclip, one after the other, each timed from
// xclip's start until it is first in the history. The pass counts as running until the list
// last shrank without a copy's arrival; the copies started before that are reported apart from
// the later ones, with the longest time the event loop could not run while the pass ran (the
// driver's own waits for xclip left out).
#include "DriverEnvironment.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orvel;

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

void report(const std::string& what, const std::vector<double>& ms) {
    fmt::print("{:<40} n={:<4} p50={:7.1f} ms  p95={:7.1f} ms  max={:7.1f} ms\n", what, ms.size(),
               percentile(ms, 0.5), percentile(ms, 0.95), ms.empty() ? 0 : *std::ranges::max_element(ms));
}

double elapsedMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` holds or the time is up; false on the time-out.
template <class Condition> bool waitFor(Condition done, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

int run(int argc, char** argv, const std::filesystem::path& folder, int copies) {
    QApplication application(argc, argv);
    QTemporaryDir config;
    AppEnvironment environment = bench::driverEnvironment(folder, config);

    AppController controller(std::move(environment));
    controller.preferences().setWatchScreenshots(false);
    if (!controller.launch()) {
        return 1;
    }
    if (!waitFor([&] { return controller.isCaptureReady() && !controller.library()->isLoading(); },
                 120'000)) {
        fmt::print(stderr, "the history did not load within two minutes\n");
        return 1;
    }
    ClipLibrary& library = *controller.library();
    const std::size_t listed = library.headers().size();

    // From here on the pass runs. Its end: the last time the list shrank.
    QElapsedTimer sincePass;
    sincePass.start();
    std::size_t lastSize = listed;
    double lastShrink = 0;
    QObject::connect(&library, &ClipLibrary::headersChanged, [&] {
        const std::size_t size = library.headers().size();
        if (size < lastSize) {
            lastShrink = elapsedMs(sincePass);
        }
        lastSize = size;
    });
    // The event loop's longest gap, noted with the time it ended.
    QElapsedTimer sinceTick;
    struct Gap {
        double length;
        double endedAt;
    };
    std::vector<Gap> gaps;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back({elapsedMs(sinceTick), elapsedMs(sincePass)});
        sinceTick.restart();
    });
    ticker.start(1);
    sinceTick.start();

    struct Copy {
        double startedAt; // since the pass began
        std::optional<double> latency;
    };
    std::vector<Copy> made;
    for (int i = 0; i < copies; ++i) {
        const std::string text = fmt::format("maintenance driver copy {}", i);
        Copy copy{elapsedMs(sincePass), std::nullopt};
        QElapsedTimer sinceCopy;
        QProcess xclip;
        sinceCopy.start();
        xclip.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-i"});
        xclip.write(text.c_str());
        xclip.closeWriteChannel();
        sinceTick.restart(); // the driver's own wait for the process start is no block of Tavra's
        if (waitFor([&] { return !library.headers().empty() && library.headers().front().title == text; },
                    30'000)) {
            copy.latency = elapsedMs(sinceCopy);
        }
        made.push_back(copy);
        xclip.kill();
        xclip.waitForFinished(1000);
        sinceTick.restart();
    }
    // The rest of the pass, if the copies ended first: done once the list has not shrunk for 2 s.
    waitFor([&] { return elapsedMs(sincePass) - lastShrink > 2000; }, 600'000);
    ticker.stop();

    const double passEnded = lastShrink;
    std::vector<double> during;
    std::vector<double> after;
    int lost = 0;
    for (const Copy& copy : made) {
        if (!copy.latency) {
            ++lost;
        } else if (copy.startedAt < passEnded) {
            during.push_back(*copy.latency);
        } else {
            after.push_back(*copy.latency);
        }
    }
    double longestGap = 0;
    for (const Gap& gap : gaps) {
        if (gap.endedAt <= passEnded) {
            longestGap = std::max(longestGap, gap.length);
        }
    }
    fmt::print("{} clips listed when the pass began; {} remain; the pass ended {:.0f} ms later\n", listed,
               library.headers().size(), passEnded);
    fmt::print("longest event-loop block while it ran: {:.1f} ms\n", longestGap);
    report("xclip start -> in history, during pass", during);
    report("xclip start -> in history, after pass", after);
    if (lost > 0) {
        fmt::print("{} copies did not arrive within 30 s\n", lost);
    }
    return lost > 0 ? 1 : 0;
}

int oneJob(const std::filesystem::path& folder) {
    auto opened = ClipStore::open(folder);
    if (!opened) {
        fmt::print(stderr, "{}\n", opened.error().description());
        return 1;
    }
    ClipStore& store = **opened;
    const Date now = Clock::system().now();
    const RetentionPolicy policy = RetentionPolicy::defaultPolicy();
    const std::int64_t trashDays = 30;
    QElapsedTimer timer;
    timer.start();
    auto retained = store.applyRetention(policy, now);
    const double retention = elapsedMs(timer);
    auto expired = store.removeExpired(now);
    auto emptied = store.emptyTrash(now.addingSeconds(-static_cast<double>(trashDays) * 86'400));
    store.collectOrphanedAssets();
    if (!retained || !expired || !emptied) {
        fmt::print(stderr, "a step failed\n");
        return 1;
    }
    fmt::print("one job: {} clips deleted in {:.0f} ms (retention {:.0f} ms)\n",
               retained->size() + expired->size(), elapsedMs(timer), retention);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: {} seed FOLDER [COUNT] | FOLDER [COPIES]\n", argv[0]);
        return 2;
    }
    if (std::string_view(argv[1]) == "one-job" && argc > 2) {
        return oneJob(argv[2]);
    }
    if (std::string_view(argv[1]) == "seed" && argc > 2) {
        if (!Seeder::seed(argc > 3 ? std::stoll(argv[3]) : 100'000, argv[2])) {
            fmt::print(stderr, "seeding failed\n");
            return 1;
        }
        return 0;
    }
    return run(argc, argv, argv[1], argc > 2 ? std::stoi(argv[2]) : 100);
}
