// The Storage and Import & Export panes over a large history on the real desktop, run inside
// scripts/x11-session.sh:
//   tavra-transfer-driver FOLDER SCRATCH
// FOLDER holds a history (seed it with ORVEL_DATA_DIR=FOLDER tavra --seed 100000); SCRATCH is an
// empty folder for the exported files (removed again at the end). The driver launches the
// application controller on FOLDER and reports
//   - the Storage pane: selecting it -> figures shown, and the event loop's longest block meanwhile;
//   - each export format (and the archive with a password) through the pane (the save dialog
//     answered by the driver) next to the same export run directly on this thread, with the event
//     loop's longest block and the longest time the progress bar stood still while the pane's run
//     went;
//   - the archive's import (plain and sealed) through the pane into the emptied history next to
//     the same read and import run directly into the same emptied store.
// TAVRA_DRIVER_EXPORT_ONLY=1 stops before the imports; TAVRA_DRIVER_IMPORT_ONLY=1 exports only the
// two archives, once, and goes on to their imports. Each is run TAVRA_DRIVER_RUNS times (default
// 3): a line per run, then the medians, pane beside direct, and the worst block and stillness of
// all runs. The slowest turns of the event loop
// during a pane run are named (receiver class and event type) so that a long block can be traced;
// a slow paint of the window is broken down into the widgets painted (area and time) and the rest
// of the turn (the backing store and its flush to the X server), and every run reports its paints
// and the longest wait between two progress steps of the run's thread.
#include "DriverEnvironment.h"

#include "BenchSupport.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/Exporter.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/StoreExportSource.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/StoragePane.h"
#include "OrvelServices/Transfer/TransferService.h"
#include "OrvelUI/Settings/TransferPane.h"
#include "OrvelUI/Shared/PopupPicker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <fmt/core.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvel;
namespace fs = std::filesystem;

double since(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

double median(std::vector<double> values) { return values.empty() ? 0.0 : bench::percentile(std::move(values), 0.5); }

// Times every event the loop delivers from the top; while recording, the slow ones are kept with
// their receiver's class and the event's type.
class TimedApplication final : public QApplication {
public:
    static constexpr double slowMs = 8;

    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ == 1 && recording_ && event->type() == QEvent::Paint) {
            return timedPaint(receiver, event);
        }
        if (depth_ > 0) {
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        if (!recording_) {
            QElapsedTimer clock;
            clock.start();
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            delivered_ += since(clock);
            return handled;
        }
        ++depth_;
        paints_.clear();
        // Taken before delivery: the receiver may be gone after it.
        const char* type = receiver->metaObject()->className();
        const int kind = static_cast<int>(event->type());
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        delivered_ += since(clock);
        if (kind == QEvent::UpdateRequest) {
            int pixels = 0;
            for (const Paint& paint : paints_) {
                pixels += paint.area.width() * paint.area.height();
            }
            paintTurns_.push_back({since(clock), pixels, static_cast<int>(paints_.size())});
        }
        if (const double ms = since(clock); ms > slowMs) {
            slow_.push_back(fmt::format("{:.1f} ms {} event {} at {:.1f} ms{}", ms, type, kind, since(recorded_),
                                        paintBreakdown(ms)));
        }
        return handled;
    }

    // The window's paints while recording: how many, how long and how much was painted.
    std::string paintSummary() const {
        if (paintTurns_.empty()) {
            return "no paints";
        }
        std::vector<double> ms;
        std::vector<double> pixels;
        std::vector<double> widgets;
        for (const PaintTurn& turn : paintTurns_) {
            ms.push_back(turn.ms);
            pixels.push_back(turn.pixels);
            widgets.push_back(turn.widgets);
        }
        return fmt::format("{} paints, median {:.1f} ms, p90 {:.1f} ms, max {:.1f} ms; median {:.0f} px in {:.0f} "
                           "paint events, max {:.0f} px",
                           paintTurns_.size(), median(ms), bench::percentile(ms, 0.9), bench::percentile(ms, 1.0),
                           median(pixels), median(widgets), bench::percentile(pixels, 1.0));
    }

    // The time the main thread has spent delivering events from the top of the loop.
    double deliveredMs() const { return delivered_; }

    void record() {
        slow_.clear();
        paintTurns_.clear();
        recording_ = true;
        recorded_.start();
    }
    std::vector<std::string> stop() {
        recording_ = false;
        return std::exchange(slow_, {});
    }

private:
    struct Paint {
        std::string widget;
        QRect area;
        double ms;
    };

    // A window's paint delivers a paint event to each widget in the dirty area, one after the
    // other; what the turn took beyond them is the backing store's work and the flush to the
    // X server.
    bool timedPaint(QObject* receiver, QEvent* event) {
        const auto* paint = static_cast<QPaintEvent*>(event);
        Paint timed{receiver->metaObject()->className(), paint->region().boundingRect(), 0};
        QElapsedTimer clock;
        clock.start();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        timed.ms = since(clock);
        paints_.push_back(std::move(timed));
        return handled;
    }

    std::string paintBreakdown(double turnMs) const {
        if (paints_.empty()) {
            return {};
        }
        double painting = 0;
        std::string widgets;
        for (const Paint& paint : paints_) {
            painting += paint.ms;
            widgets += fmt::format(" {} {}x{}+{}+{} {:.1f};", paint.widget, paint.area.width(), paint.area.height(),
                                   paint.area.x(), paint.area.y(), paint.ms);
        }
        return fmt::format("\n        {} paint events {:.1f} ms, the rest (backing store, flush) {:.1f} ms:{}",
                           paints_.size(), painting, turnMs - painting, widgets);
    }

    struct PaintTurn {
        double ms;
        int pixels;
        int widgets;
    };

    int depth_ = 0;
    double delivered_ = 0;
    std::vector<Paint> paints_;
    std::vector<PaintTurn> paintTurns_;
    bool recording_ = false;
    QElapsedTimer recorded_;
    std::vector<std::string> slow_;
};

// Runs the event loop, sleeping between events as the application does, until `done` holds.
void waitUntil(const std::function<bool()>& done, int limitMs = 600'000) {
    QElapsedTimer limit;
    limit.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || limit.elapsed() >= limitMs) {
            loop.quit();
        }
    });
    poll.start(5);
    if (!done()) {
        loop.exec();
    }
}

// The direct runs go on a thread of their own, as the pane's do, while the main thread keeps
// turning: a main thread that has just worked (or waited) for seconds would charge the pane's
// start with the driver's own backlog, and on a busy machine it loses the processor to the
// next thread it wakes.
double offMainThread(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    waitUntil([&] { return done.load(); });
    worker.join();
    return since(clock);
}

// The longest gap between turns of the event loop, and the longest stretch in which the bar's
// value did not change, while it runs.
class Watch {
public:
    // What the main thread did during the longest block: its own processor time, the part of
    // the block spent delivering events, and how often it lost the processor or faulted a page.
    // A block with little processor time was a wait (for the processor, a lock or the disk),
    // not work of its own.
    struct Breakdown {
        double cpuMs = 0;
        double deliveredMs = 0;
        long preempted = 0;
        long slept = 0;
        long faults = 0;
        std::string text() const {
            return fmt::format("main thread on the processor {:.1f} ms, delivering events {:.1f} ms, {} times "
                               "preempted, {} times waiting, {} page faults",
                               cpuMs, deliveredMs, preempted, slept, faults);
        }
    };

    explicit Watch(const QProgressBar* bar = nullptr) : bar_(bar) {
        ticker_.setTimerType(Qt::PreciseTimer);
        last_ = sample();
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const double gap = since(tick_);
            const Sample now = sample();
            const Breakdown breakdown{now.cpuMs - last_.cpuMs, now.deliveredMs - last_.deliveredMs,
                                      now.preempted - last_.preempted, now.slept - last_.slept,
                                      now.faults - last_.faults};
            if (gap > longestGap_) {
                longestGap_ = gap;
                longestAt_ = since(started_);
                longest_ = breakdown;
            }
            if (gap > reportedBlockMs) {
                // The system's monotonic clock, as `perf record -k CLOCK_MONOTONIC` stamps its samples.
                timespec end{};
                ::clock_gettime(CLOCK_MONOTONIC, &end);
                blocks_.push_back(fmt::format("{:.1f} ms ending at {}.{:06d} s: {}", gap, end.tv_sec,
                                              end.tv_nsec / 1000, breakdown.text()));
            }
            last_ = now;
            tick_.restart();
            if (bar_ != nullptr && bar_->isVisible()) {
                // A bar without a measure is animated: it moves by itself.
                const bool measured = bar_->maximum() != 0;
                if (!measured) {
                    indeterminate_ += gap;
                }
                const int value = measured ? bar_->value() : --unmeasuredTicks_;
                if (value != lastValue_) {
                    lastValue_ = value;
                    stillSince_.restart();
                }
                if (const double still = since(stillSince_); still > longestStill_) {
                    longestStill_ = still;
                    stillAt_ = since(started_);
                }
            }
        });
        tick_.start();
        started_.start();
        stillSince_.start();
        ticker_.start(2);
    }
    // Blocks longer than this are each listed.
    static constexpr double reportedBlockMs = 12;
    double longestGap() const { return longestGap_; }
    const std::vector<std::string>& blocks() const { return blocks_; }
    const Breakdown& longestBreakdown() const { return longest_; }
    double longestStill() const { return longestStill_; }
    // When the bar's longest stillness ended (or was last seen), from the start of the watch.
    double stillAt() const { return stillAt_; }
    double indeterminate() const { return indeterminate_; }
    // When the longest block ended, from the start of the watch.
    double longestAt() const { return longestAt_; }

private:
    struct Sample {
        double cpuMs;
        double deliveredMs;
        long preempted;
        long slept;
        long faults;
    };
    static Sample sample() {
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        const auto* timed = dynamic_cast<const TimedApplication*>(QCoreApplication::instance());
        return {static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6,
                timed != nullptr ? timed->deliveredMs() : 0.0, usage.ru_nivcsw, usage.ru_nvcsw,
                usage.ru_minflt + usage.ru_majflt};
    }

    const QProgressBar* bar_;
    std::vector<std::string> blocks_;
    Sample last_{};
    Breakdown longest_;
    QTimer ticker_;
    QElapsedTimer tick_;
    QElapsedTimer started_;
    double longestAt_ = 0;
    double stillAt_ = 0;
    QElapsedTimer stillSince_;
    int lastValue_ = -2;
    double longestGap_ = 0;
    double longestStill_ = 0;
    double indeterminate_ = 0;
    int unmeasuredTicks_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fmt::print(stderr, "usage: tavra-transfer-driver FOLDER SCRATCH\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const fs::path scratch = argv[2];
    fs::create_directories(scratch);
    TimedApplication application(argc, argv);
    QTemporaryDir config;
    AppEnvironment environment = bench::driverEnvironment(folder, config);
    AppController app(std::move(environment));
    app.preferences().setWatchScreenshots(false);
    app.preferences().setRetention(RetentionPolicy{});
    if (!app.launch()) {
        return 1;
    }
    ClipLibrary& library = *app.library();
    waitUntil([&] { return app.isCaptureReady() && !library.isLoading(); });
    const std::size_t clips = library.headers().size();
    fmt::print("history: {} clips listed\n", clips);

    app.openSettings("general");
    SettingsWindow& window = *app.settings()->window();
    SettingsContext& context = app.settings()->context();
    QCoreApplication::processEvents();

    // Storage: the store's own query on this thread, then the pane's figures off the main thread.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto stats = library.sharedStore()->storageStats(20);
        fmt::print("store storageStats(20) directly: {:8.1f} ms\n", since(clock));
    }
    for (int i = 0; i < 5; ++i) {
        app.openSettings("general");
        QCoreApplication::processEvents();
        Watch watch;
        QElapsedTimer clock;
        clock.start();
        app.openSettings("storage");
        auto* pane = window.pane()->findChild<StoragePane*>();
        if (pane == nullptr) {
            pane = qobject_cast<StoragePane*>(window.pane());
        }
        waitUntil([&] { return pane != nullptr && pane->isLoaded(); });
        fmt::print("storage pane -> figures shown: {:8.1f} ms   longest block {:6.1f} ms   ({} clips, {:.1f} MB on disk)\n",
                   since(clock), watch.longestGap(), pane->stats() ? pane->stats()->totalClips : -1,
                   pane->stats() ? static_cast<double>(pane->stats()->diskBytes) / (1 << 20) : 0.0);
    }

    // The history read again while nothing changed: the list that comes is the one shown.
    for (int r = 0; r < 3; ++r) {
        Watch watch;
        application.record();
        bool loaded = false;
        QElapsedTimer clock;
        clock.start();
        library.load([&] { loaded = true; });
        waitUntil([&] { return loaded; });
        const double ms = since(clock);
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
        const std::vector<std::string> slow = application.stop();
        fmt::print("reload of the unchanged history {:8.1f} ms  longest block {:5.1f} ms: {}\n", ms, watch.longestGap(),
                   watch.longestBreakdown().text());
        for (const std::string& line : slow) {
            fmt::print("      slow turn: {}\n", line);
        }
    }
    app.openSettings("transfer");
    auto* pane = window.pane()->findChild<TransferPane*>();
    if (pane == nullptr) {
        pane = qobject_cast<TransferPane*>(window.pane());
    }
    fs::path target;
    std::string password;
    context.chooseExportFile = [&](QWidget*, const std::string&) { return std::optional(target); };
    context.chooseImportFile = [&](QWidget*, ImportSource, const std::optional<fs::path>&) { return std::optional(target); };
    context.askArchivePassword = [&](QWidget*) { return std::optional<std::string>(password); };

    const int runs = std::max(1, qEnvironmentVariableIntValue("TAVRA_DRIVER_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("TAVRA_DRIVER_RUNS")
                                     : 3);
    fmt::print("{} runs of each; medians follow each set\n", runs);

    // One pane run: started by `start`, watched until the pane is idle again.
    struct PaneRun {
        double ms = 0;
        double longestBlock = 0;
        Watch::Breakdown block;
        std::vector<std::string> blocks;
        double blockEndedAt = 0;
        double barStill = 0;
        double stillAt = 0;
        double unmeasured = 0;
        std::string status;
        std::vector<std::string> slow;
        std::string paints;
        double longestStep = 0;
        double longestStepAt = 0;
        double longestStepShare = 0;
        double firstWrite = 0;
    };
    // The longest wait between two progress steps on the run's own thread: a bar that stands
    // still while the steps come tells of the window, one whose steps stop tells of the work. The
    // wait before a run's first step and before an import's writes (after the read, which has no
    // steps) is not a step's.
    std::mutex stepsMutex;
    QElapsedTimer stepClock;
    double longestStep = 0;
    double longestStepAt = 0;
    double longestStepShare = 0;
    double lastStep = -1;
    double lastFraction = 0;
    // A step at zero starts the writes (an import's, once its read is over); the wait until the
    // first clip is written is the import's preparation, told apart from the steps' waits.
    double writesFrom = -1;
    double firstWrite = 0;
    TransferService::setStepHook([&](double fraction) {
        const std::lock_guard lock(stepsMutex);
        const double now = since(stepClock);
        if (fraction == 0) {
            writesFrom = now;
        } else if (writesFrom >= 0) {
            firstWrite = now - writesFrom;
            writesFrom = -1;
        } else if (lastStep >= 0 && fraction >= lastFraction && now - lastStep > longestStep) {
            longestStep = now - lastStep;
            longestStepAt = now;
            longestStepShare = fraction;
        }
        lastStep = now;
        lastFraction = fraction;
    });
    const auto runThroughPane = [&](const std::function<void()>& start) {
        PaneRun run;
        {
            const std::lock_guard lock(stepsMutex);
            stepClock.start();
            longestStep = longestStepAt = longestStepShare = lastFraction = firstWrite = 0;
            lastStep = writesFrom = -1;
        }
        Watch watch(&pane->progressBar());
        application.record();
        QElapsedTimer clock;
        clock.start();
        // The click's work is a turn of the event loop, as a real click's is, and named as one.
        bool started = false;
        QMetaObject::invokeMethod(
            pane,
            [&] {
                start();
                started = true;
            },
            Qt::QueuedConnection);
        waitUntil([&] { return started && !pane->isBusy(); });
        run.ms = since(clock);
        // What the import publishes last comes after the pane is idle: its turns count too.
        bool written = false;
        library.afterPendingWrites([&] { written = true; });
        waitUntil([&] { return written; });
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
        run.paints = application.paintSummary();
        run.slow = application.stop();
        run.longestBlock = watch.longestGap();
        run.block = watch.longestBreakdown();
        run.blocks = watch.blocks();
        run.blockEndedAt = watch.longestAt();
        run.barStill = watch.longestStill();
        run.stillAt = watch.stillAt();
        run.unmeasured = watch.indeterminate();
        run.status = pane->statusText().toStdString();
        {
            const std::lock_guard lock(stepsMutex);
            run.longestStep = longestStep;
            run.longestStepAt = longestStepAt;
            run.longestStepShare = longestStepShare;
            run.firstWrite = firstWrite;
        }
        return run;
    };
    struct Summary {
        std::vector<double> pane;
        std::vector<double> direct;
        double worstBlock = 0;
        double worstStill = 0;
        void add(const PaneRun& run, double directMs) {
            pane.push_back(run.ms);
            direct.push_back(directMs);
            worstBlock = std::max(worstBlock, run.longestBlock);
            worstStill = std::max(worstStill, run.barStill);
        }
        void print(const std::string& what, double clipCount) const {
            const double p = median(pane);
            const double d = median(direct);
            fmt::print("== {:<24} median pane {:9.1f} ms ({:6.0f} clips/s)  direct {:9.1f} ms ({:6.0f} clips/s)  "
                       "pane/direct {:+5.1f} %  worst block {:5.1f} ms  worst bar still {:6.1f} ms\n",
                       what, p, clipCount / p * 1000, d, clipCount / d * 1000, (p / d - 1) * 100, worstBlock, worstStill);
        }
    };
    const auto printSlow = [](const PaneRun& run) {
        fmt::print("      longest block {:.1f} ms: {}\n", run.longestBlock, run.block.text());
        for (const std::string& block : run.blocks) {
            fmt::print("      block {}\n", block);
        }
        fmt::print("      longest wait between two steps of the run's thread {:.1f} ms (ending at {:.1f} ms, {:.2f} % "
                   "done)\n",
                   run.longestStep, run.longestStepAt, run.longestStepShare * 100);
        if (run.firstWrite > 0) {
            fmt::print("      from the start of the writes to the first clip written {:.1f} ms\n", run.firstWrite);
        }
        fmt::print("      {}\n", run.paints);
        for (const std::string& line : run.slow) {
            fmt::print("      slow turn: {}\n", line);
        }
    };

    struct ExportCase {
        ExportFormat format;
        bool sealed;
    };
    // TAVRA_DRIVER_IMPORT_ONLY=1: the archives are exported once, only to be imported.
    const bool importOnly = qEnvironmentVariableIntValue("TAVRA_DRIVER_IMPORT_ONLY") == 1;
    std::vector<ExportCase> exports;
    for (const ExportFormat format : allExportFormats) {
        if (importOnly && format != ExportFormat::orvelArchive) {
            continue;
        }
        exports.push_back({format, false});
        if (format == ExportFormat::orvelArchive) {
            exports.push_back({format, true});
        }
    }
    const fs::path archive = scratch / "history.tavraarchive";
    const fs::path sealedArchive = scratch / "sealed.tavraarchive";
    const std::string archivePassword = "driver password";
    for (const ExportCase& c : exports) {
        const std::string what = std::string(title(c.format)) + (c.sealed ? " (password)" : "");
        const fs::path direct = scratch / ("direct." + std::string(fileExtension(c.format)));
        const StoreExportSource source(*library.sharedStore());
        Summary summary;
        const int exportRuns = importOnly ? 1 : runs;
        for (int r = 0; r < exportRuns; ++r) {
            std::error_code ignored;
            const double directMs = offMainThread([&] {
                const auto exported = Exporter::run(
                    source, direct, {c.format, {}, false, c.sealed ? std::optional(archivePassword) : std::nullopt});
                if (!exported) {
                    fmt::print("  direct export failed: {}\n", description(exported.error()));
                }
            });
            fs::remove(direct, ignored);

            target = scratch / ("pane." + std::string(fileExtension(c.format)));
            pane->formatPicker().setCurrentIndex(static_cast<int>(c.format));
            if (c.sealed) {
                pane->passwordField().setText(QString::fromStdString(archivePassword));
            }
            // A user picks the format and types the password well before the click: the pane's
            // layout after those changes is not the click's.
            for (int turn = 0; turn < 10; ++turn) {
                QCoreApplication::processEvents();
            }
            const PaneRun run = runThroughPane([&] { pane->startExport(); });
            fmt::print("export {:<24} pane {:9.1f} ms  direct {:9.1f} ms  ({:+5.1f} %)  longest block {:5.1f} ms "
                       "(ending at {:6.1f} ms)  bar still {:6.1f} ms (ending at {:6.1f} ms), unmeasured {:6.1f} ms  [{}]\n",
                       what, run.ms, directMs, (run.ms / directMs - 1) * 100, run.longestBlock, run.blockEndedAt,
                       run.barStill, run.stillAt, run.unmeasured, run.status);
            printSlow(run);
            summary.add(run, directMs);
            if (c.format == ExportFormat::orvelArchive && r + 1 == exportRuns) {
                fs::rename(target, c.sealed ? sealedArchive : archive);
            } else {
                fs::remove(target, ignored);
            }
        }
        summary.print("export " + what, static_cast<double>(clips));
    }

    // The archive back: read and imported directly into the emptied store, then through the pane
    // into the emptied history (a few minutes at 100,000 clips; TAVRA_DRIVER_EXPORT_ONLY=1 stops
    // before).
    if (qEnvironmentVariableIntValue("TAVRA_DRIVER_EXPORT_ONLY") == 1) {
        TransferService::setStepHook({});
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        return 0;
    }
    const auto emptyHistory = [&] {
        library.clearHistory(true);
        bool cleared = false;
        library.afterPendingWrites([&] { cleared = true; });
        waitUntil([&] { return cleared; });
    };
    for (const bool sealed : {false, true}) {
        const std::string what = sealed ? "archive (password)" : "archive";
        const fs::path file = sealed ? sealedArchive : archive;
        const std::optional<std::string> secret = sealed ? std::optional(archivePassword) : std::nullopt;
        Summary summary;
        for (int r = 0; r < runs; ++r) {
            emptyHistory();
            double readMs = 0;
            int imported = -1;
            // The same watch over the direct run, whose main thread only turns: a block there
            // is the machine's, not the pane's.
            auto control = std::make_unique<Watch>();
            const double directMs = offMainThread([&] {
                QElapsedTimer clock;
                clock.start();
                auto read = Importer::read(ImportSource::orvelArchive, file, secret, std::nullopt);
                readMs = since(clock);
                if (read) {
                    // By the rules a copy meets, as the pane's import writes each clip.
                    const Importer::ClipWriter byRules =
                        [intake = library.intake()](ClipStore& store, const ClipDraft& draft) mutable
                        -> StoreResult<std::optional<ClipStore::InsertResult>> {
                        ClipIntake::Written written = intake.write(store, draft);
                        if (written.error) {
                            return std::unexpected(std::move(*written.error));
                        }
                        return std::move(written.inserted);
                    };
                    const auto done =
                        Importer::import(std::move(*read), *library.sharedStore(), {}, Clock::system(), byRules);
                    imported = done ? done->imported : -1;
                }
            });
            const double controlBlock = control->longestGap();
            const std::string controlText = control->longestBreakdown().text();
            control.reset();

            emptyHistory();
            target = file;
            password = secret.value_or(std::string());
            const PaneRun run = runThroughPane([&] { pane->startImport(ImportSource::orvelArchive); });
            fmt::print("import {:<24} pane {:9.1f} ms  direct {:9.1f} ms (read {:7.1f} ms, imported {})  ({:+5.1f} %)  "
                       "longest block {:5.1f} ms (ending at {:6.1f} ms)  bar still {:6.1f} ms (ending at {:6.1f} ms), "
                       "unmeasured {:6.1f} ms  [{}]  listed {}\n",
                       what, run.ms, directMs, readMs, imported, (run.ms / directMs - 1) * 100, run.longestBlock,
                       run.blockEndedAt, run.barStill, run.stillAt, run.unmeasured, run.status, library.headers().size());
            fmt::print("      direct run (the window idle): longest block {:.1f} ms: {}\n", controlBlock, controlText);
            printSlow(run);
            summary.add(run, directMs);
        }
        summary.print("import " + what, static_cast<double>(clips));
    }
    // The same archive into the full history: every clip is already here, and each batch
    // publishes headers the list already holds.
    {
        target = archive;
        password.clear();
        const PaneRun run = runThroughPane([&] { pane->startImport(ImportSource::orvelArchive); });
        fmt::print("import archive again (all here) pane {:9.1f} ms  longest block {:5.1f} ms (ending at {:6.1f} ms)  "
                   "bar still {:6.1f} ms (ending at {:6.1f} ms), unmeasured {:6.1f} ms  [{}]  listed {}\n",
                   run.ms, run.longestBlock, run.blockEndedAt, run.barStill, run.stillAt, run.unmeasured, run.status,
                   library.headers().size());
        printSlow(run);
    }
    TransferService::setStepHook({});
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
