// The capture road on the real X11 clipboard, end to end: xclip copies, the monitor, the
// reader, the library and the store in a temporary folder. Measures how long a copy takes
// to reach the history, and how often the quiet process wakes up. Run inside
// scripts/x11-session.sh:
//   tavra-capture-driver [--poll] [--copies N] [--idle SECONDS] [--owner PATH]
// --poll hides the clipboard's change events from the monitor, so it polls as it must
// where a pasteboard cannot announce its changes. --owner copies with the test clipboard
// owner (build/tests/OrvelPlatform/tavra-test-clipboard-owner) instead of xclip: it reports
// the moment it took the selection, so the time from the copy itself is measured, without
// the program's start-up.
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "support/SilentPasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>

#include <fmt/core.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvel;

// Timer events delivered on the main thread, whoever receives them.
class TimerEventCounter final : public QObject {
public:
    long count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The main thread's context switches: each one is the thread going to sleep and waking.
struct ContextSwitches {
    long voluntary = 0;
    long involuntary = 0;
};

ContextSwitches contextSwitches() {
    ContextSwitches switches;
    std::ifstream status("/proc/thread-self/status");
    std::string key;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            status >> switches.voluntary;
        } else if (key == "nonvoluntary_ctxt_switches:") {
            status >> switches.involuntary;
        }
    }
    return switches;
}

// Serves events for a while, sleeping when there are none (processEvents with a time limit
// would spin instead). Its own timer is the one timer event of an idle run.
double monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void pumpFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void report(const std::string& what, const std::vector<double>& milliseconds) {
    fmt::print("{:<28} n={:<4} p50={:7.1f} ms  p95={:7.1f} ms  max={:7.1f} ms\n", what, milliseconds.size(),
               percentile(milliseconds, 0.5), percentile(milliseconds, 0.95),
               milliseconds.empty() ? 0.0 : *std::ranges::max_element(milliseconds));
}

} // namespace

int main(int argc, char** argv) {
    bool poll = false;
    int copies = 100;
    int idleSeconds = 60;
    QString ownerProgram;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--poll") {
            poll = true;
        } else if (argument == "--copies" && i + 1 < argc) {
            copies = std::atoi(argv[++i]);
        } else if (argument == "--idle" && i + 1 < argc) {
            idleSeconds = std::atoi(argv[++i]);
        } else if (argument == "--owner" && i + 1 < argc) {
            ownerProgram = QString::fromLocal8Bit(argv[++i]);
        } else {
            fmt::print(stderr, "usage: {} [--poll] [--copies N] [--idle SECONDS] [--owner PATH]\n", argv[0]);
            return 2;
        }
    }

    QGuiApplication application(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        fmt::print(stderr, "needs the X11 clipboard (run inside scripts/x11-session.sh)\n");
        return 1;
    }
    QTemporaryDir folder;
    auto opened = ClipStore::open(folder.path().toStdString());
    if (!opened) {
        fmt::print(stderr, "cannot open the store: {}\n", opened.error().description());
        return 1;
    }
    ClipLibrary library(std::shared_ptr<ClipStore>(std::move(*opened)));

    X11Pasteboard clipboard;
    test::SilentPasteboard silent(clipboard);
    Pasteboard& watched = poll ? static_cast<Pasteboard&>(silent) : clipboard;
    PasteboardMonitor monitor(
        watched, PrivacyGate({}, false), PasteboardReader(), [] { return std::optional<RunningApplication>(); },
        [] { return PasteboardAccess::unrestricted; });
    monitor.onCapture = [&library](ClipDraft draft) { library.ingest(std::move(draft)); };
    monitor.start();
    fmt::print("capture on {}\n", monitor.watchesChangeEvents() ? "change events" : "the poll (0.3 s, 1 s idle)");

    // Idle: nothing is copied.
    if (idleSeconds > 0) {
        TimerEventCounter timers;
        application.installEventFilter(&timers);
        const ContextSwitches before = contextSwitches();
        pumpFor(std::chrono::seconds(idleSeconds));
        const ContextSwitches after = contextSwitches();
        application.removeEventFilter(&timers);
        fmt::print("idle {} s: {} timer events (1 is the driver's own), main thread {} voluntary and {} "
                   "involuntary context switches\n",
                   idleSeconds, timers.count, after.voluntary - before.voluntary,
                   after.involuntary - before.involuntary);
    }

    // Copies at uneven gaps, so that none lines up with a poll tick.
    std::vector<double> toEvent;
    std::vector<double> eventToHistory;
    std::vector<double> toHistory;
    std::vector<double> copyToHistory; // from the moment the owner took the selection
    std::mt19937 random(20261216);
    std::vector<std::unique_ptr<QProcess>> owners;
    QElapsedTimer sinceCopy;
    std::optional<double> eventAt;
    clipboard.addChangeObserver([&] {
        if (!eventAt) {
            eventAt = static_cast<double>(sinceCopy.nsecsElapsed()) / 1e6;
        }
    });
    std::size_t expected = 0;
    std::optional<double> storedAt;
    double storedMonotonic = 0;
    QEventLoop waiting;
    QObject::connect(&library, &ClipLibrary::headersChanged, [&] {
        if (library.headers().size() >= expected && !storedAt) {
            storedAt = static_cast<double>(sinceCopy.nsecsElapsed()) / 1e6;
            storedMonotonic = monotonicMilliseconds();
            waiting.quit();
        }
    });
    int lost = 0;
    for (int i = 0; i < copies; ++i) {
        const QString path = folder.filePath(QStringLiteral("copy-%1").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            fmt::print(stderr, "cannot write {}\n", path.toStdString());
            return 1;
        }
        file.write(QStringLiteral("capture latency %1 %2").arg(i).arg(random()).toUtf8());
        file.close();

        expected = library.headers().size() + 1;
        eventAt.reset();
        storedAt.reset();
        owners.push_back(std::make_unique<QProcess>());
        sinceCopy.start();
        if (ownerProgram.isEmpty()) {
            owners.back()->start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-i", path});
        } else {
            owners.back()->start(ownerProgram, {"--stamp", "UTF8_STRING", path});
        }
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
        limit.start(5000);
        if (!storedAt) {
            waiting.exec();
        }
        if (storedAt && eventAt) {
            toEvent.push_back(*eventAt);
            eventToHistory.push_back(*storedAt - *eventAt);
            toHistory.push_back(*storedAt);
            if (!ownerProgram.isEmpty()) {
                QProcess& owner = *owners.back();
                if (!owner.canReadLine()) {
                    owner.waitForReadyRead(1000);
                }
                const QList<QByteArray> owned = owner.readLine().trimmed().split(' ');
                if (owned.size() == 2 && owned[0] == "owned") {
                    copyToHistory.push_back(storedMonotonic - owned[1].toDouble() / 1e6);
                }
            }
        } else {
            ++lost;
        }
        pumpFor(std::chrono::milliseconds(50 + random() % 300));
        // Owners that lost the selection have exited.
        std::erase_if(owners, [](const auto& process) { return process->state() == QProcess::NotRunning; });
    }
    for (const auto& process : owners) {
        process->kill();
        process->waitForFinished(2000);
    }

    const char* program = ownerProgram.isEmpty() ? "xclip" : "owner";
    report(fmt::format("{} start -> change event", program), toEvent);
    report("change event -> in history", eventToHistory);
    report(fmt::format("{} start -> in history", program), toHistory);
    if (!ownerProgram.isEmpty()) {
        report("copy made -> in history", copyToHistory);
    }
    if (lost > 0) {
        fmt::print("{} copies did not reach the history within 5 s\n", lost);
    }
    return lost > 0 ? 1 : 0;
}
