// The capture road on the real X11 clipboard, end to end: xclip copies, the monitor, the
// reader, the library and the store in a temporary folder. Measures how long a copy takes
// to reach the history, and how often the quiet process wakes up. Run inside
// scripts/x11-session.sh:
//   tavra-capture-driver [--poll] [--copies N] [--idle SECONDS]
// --poll hides the clipboard's change events from the monitor, so it polls as it must
// where a pasteboard cannot announce its changes.
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/Library/ClipLibrary.h"
#include "support/SilentPasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fmt/core.h>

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

void pumpFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(duration.count() - timer.elapsed()));
    }
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void report(const char* what, const std::vector<double>& milliseconds) {
    fmt::print("{:<28} n={:<4} p50={:7.1f} ms  p95={:7.1f} ms  max={:7.1f} ms\n", what, milliseconds.size(),
               percentile(milliseconds, 0.5), percentile(milliseconds, 0.95),
               milliseconds.empty() ? 0.0 : *std::ranges::max_element(milliseconds));
}

} // namespace

int main(int argc, char** argv) {
    bool poll = false;
    int copies = 100;
    int idleSeconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--poll") {
            poll = true;
        } else if (argument == "--copies" && i + 1 < argc) {
            copies = std::atoi(argv[++i]);
        } else if (argument == "--idle" && i + 1 < argc) {
            idleSeconds = std::atoi(argv[++i]);
        } else {
            fmt::print(stderr, "usage: {} [--poll] [--copies N] [--idle SECONDS]\n", argv[0]);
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
        fmt::print("idle {} s: {} timer events, main thread {} voluntary and {} involuntary context switches\n",
                   idleSeconds, timers.count, after.voluntary - before.voluntary,
                   after.involuntary - before.involuntary);
    }

    // Copies with xclip, at uneven gaps, so that none lines up with a poll tick.
    std::vector<double> toEvent;
    std::vector<double> toHistory;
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
    QObject::connect(&library, &ClipLibrary::headersChanged, [&] {
        if (library.headers().size() >= expected && !storedAt) {
            storedAt = static_cast<double>(sinceCopy.nsecsElapsed()) / 1e6;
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
        owners.back()->start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-i", path});
        QElapsedTimer limit;
        limit.start();
        while (!storedAt && limit.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (storedAt && eventAt) {
            toEvent.push_back(*eventAt);
            toHistory.push_back(*storedAt);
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

    report("xclip start -> change event", toEvent);
    report("xclip start -> in history", toHistory);
    if (lost > 0) {
        fmt::print("{} copies did not reach the history within 5 s\n", lost);
    }
    return lost > 0 ? 1 : 0;
}
