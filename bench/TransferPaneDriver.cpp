// The Storage and Import & Export panes over a large history on the real desktop, run inside
// scripts/x11-session.sh:
//   tavra-transfer-driver FOLDER SCRATCH
// FOLDER holds a history (seed it with ORVEL_DATA_DIR=FOLDER tavra --seed 100000); SCRATCH is an
// empty folder for the exported files (removed again at the end). The driver launches the
// application controller on FOLDER and reports
//   - the Storage pane: selecting it -> figures shown, and the event loop's longest block meanwhile;
//   - each export format through the pane (the save dialog answered by the driver) next to the
//     same export run directly on this thread, with the event loop's longest block and the longest
//     time the progress bar stood still while the pane's run went;
//   - the archive's import through the pane into the emptied history next to the same read and
//     import run directly into a fresh store.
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
#include "OrvelUI/Settings/TransferPane.h"
#include "OrvelUI/Shared/PopupPicker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using namespace orvel;
namespace fs = std::filesystem;

double since(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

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

// The longest gap between turns of the event loop, and the longest stretch in which the bar's
// value did not change, while it runs.
class Watch {
public:
    explicit Watch(const QProgressBar* bar = nullptr) : bar_(bar) {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const double gap = since(tick_);
            if (gap > longestGap_) {
                longestGap_ = gap;
                longestAt_ = since(started_);
            }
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
                longestStill_ = std::max(longestStill_, since(stillSince_));
            }
        });
        tick_.start();
        started_.start();
        stillSince_.start();
        ticker_.start(2);
    }
    double longestGap() const { return longestGap_; }
    double longestStill() const { return longestStill_; }
    double indeterminate() const { return indeterminate_; }
    // When the longest block ended, from the start of the watch.
    double longestAt() const { return longestAt_; }

private:
    const QProgressBar* bar_;
    QTimer ticker_;
    QElapsedTimer tick_;
    QElapsedTimer started_;
    double longestAt_ = 0;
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
    QApplication application(argc, argv);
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

    app.openSettings("transfer");
    auto* pane = window.pane()->findChild<TransferPane*>();
    if (pane == nullptr) {
        pane = qobject_cast<TransferPane*>(window.pane());
    }
    fs::path target;
    context.chooseExportFile = [&](QWidget*, const std::string&) { return std::optional(target); };
    context.chooseImportFile = [&](QWidget*, ImportSource, const std::optional<fs::path>&) { return std::optional(target); };
    context.askArchivePassword = [](QWidget*) { return std::optional<std::string>(std::string()); };

    const fs::path archive = scratch / "history.tavraarchive";
    for (const ExportFormat format : allExportFormats) {
        const fs::path direct = scratch / ("direct." + std::string(fileExtension(format)));
        const StoreExportSource source(*library.sharedStore());
        const auto runDirect = [&] {
            QElapsedTimer clock;
            clock.start();
            const auto exported = Exporter::run(source, direct, {format, {}, false, {}});
            if (!exported) {
                fmt::print("  direct export failed: {}\n", description(exported.error()));
            }
            return since(clock);
        };
        const double before = runDirect();
        target = scratch / ("pane." + std::string(fileExtension(format)));
        pane->formatPicker().setCurrentIndex(static_cast<int>(format));
        Watch watch(&pane->progressBar());
        QElapsedTimer clock;
        clock.start();
        pane->startExport();
        waitUntil([&] { return !pane->isBusy(); });
        const double paneMs = since(clock);
        const double gap = watch.longestGap();
        const double gapAt = watch.longestAt();
        const double still = watch.longestStill();
        const double unmeasured = watch.indeterminate();
        const double directMs = (before + runDirect()) / 2;
        fmt::print("export {:<14} pane {:9.1f} ms  direct (before, after) {:9.1f} ms  ({:+5.1f} %)  longest block {:5.1f} ms  "
                   "(ending at {:6.1f} ms) bar still {:6.1f} ms, unmeasured {:6.1f} ms  [{}]\n",
                   std::string(title(format)), paneMs, directMs, (paneMs / directMs - 1) * 100, gap, gapAt, still, unmeasured,
                   pane->statusText().toStdString());
        std::error_code ignored;
        fs::remove(direct, ignored);
        if (format == ExportFormat::orvelArchive) {
            fs::rename(target, archive);
        } else {
            fs::remove(target, ignored);
        }
    }

    // The archive back: directly into a fresh store, then through the pane into the emptied history
    // (a few minutes at 100,000 clips; TAVRA_DRIVER_EXPORT_ONLY=1 stops before).
    if (qEnvironmentVariableIntValue("TAVRA_DRIVER_EXPORT_ONLY") == 1) {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        return 0;
    }
    {
        QTemporaryDir fresh;
        auto store = ClipStore::open(fresh.path().toStdString());
        QElapsedTimer clock;
        clock.start();
        auto read = Importer::read(ImportSource::orvelArchive, archive, std::nullopt, std::nullopt);
        const double readMs = since(clock);
        const std::size_t count = read ? read->size() : 0;
        int imported = -1;
        if (read && store) {
            const auto summary = Importer::import(std::move(*read), **store);
            imported = summary ? summary->imported : -1;
        }
        fmt::print("import direct: read {:9.1f} ms, all {:9.1f} ms ({:.0f} clips/s) imported {}\n", readMs, since(clock),
                   static_cast<double>(count) / since(clock) * 1000, imported);
    }
    library.clearHistory(true);
    bool cleared = false;
    library.afterPendingWrites([&] { cleared = true; });
    waitUntil([&] { return cleared; });
    target = archive;
    {
        Watch watch(&pane->progressBar());
        QElapsedTimer clock;
        clock.start();
        pane->startImport(ImportSource::orvelArchive);
        waitUntil([&] { return !pane->isBusy(); });
        fmt::print("import pane:   all {:9.1f} ms ({:.0f} clips/s)  longest block {:5.1f} ms  bar still {:6.1f} ms, "
                   "unmeasured {:6.1f} ms  [{}]\n",
                   since(clock), static_cast<double>(clips) / since(clock) * 1000, watch.longestGap(), watch.longestStill(),
                   watch.indeterminate(), pane->statusText().toStdString());
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
