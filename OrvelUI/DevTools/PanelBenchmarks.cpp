/*
 * Measures how fast the panel opens and scrolls inside the running program and hands the results
 * to a print callback as text lines. Both benchmarks poll until the panel is prewarmed, then
 * advance in single-shot timer steps, so the event loop runs between measurements. The state of a
 * run is shared by its pending callbacks, while the panel is only watched through a QPointer. If
 * the panel is destroyed midway, the run stops silently and the done callback is not called.
 */
#include "OrvelUI/DevTools/PanelBenchmarks.h"

#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelController.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace orvel::PanelBenchmarks {
namespace {

constexpr int readinessPollMs = 100;
constexpr int openWaitMs = 120;
constexpr int closedWaitMs = 60;
constexpr int scrollSettleMs = 600;
// The minimum for both passes together, so 200 steps each; long lists take more.
constexpr int scrollSteps = 400;
constexpr int scrollStepPoints = 36;
constexpr int scrollPauseMs = 4;
constexpr double slowFrameMs = 16.0;

// Milliseconds of CPU time this thread has used: a frame's own work, without the time the
// machine gave to others meanwhile.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

int rowsOf(QAbstractScrollArea* area) {
    auto* view = qobject_cast<QAbstractItemView*>(area);
    return view && view->model() ? view->model()->rowCount() : 0;
}

// The context object guards the step: if it is destroyed before the timer fires, the step never
// runs.
void after(int ms, QObject* context, std::function<void()> step) {
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(step));
}

// Kibibytes of the named fields of a /proc file of "Name:   1234 kB" lines.
double kibibytes(const char* path, std::initializer_list<std::string_view> names) {
    std::ifstream in(path);
    if (!in) {
        return -1;
    }
    double total = 0;
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        for (std::string_view name : names) {
            // The colon must follow the name directly, so "Swap" matches "Swap:" but not
            // "SwapPss:".
            if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
                std::istringstream fields(line.substr(name.size() + 1));
                double value = 0;
                if (fields >> value) {
                    total += value;
                    found = true;
                }
            }
        }
    }
    return found ? total : -1;
}

// An unknown reading (-1) is reported as 0 MB.
double mebibytes(double kib) { return kib < 0 ? 0 : kib / 1024.0; }

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the continuation at once, within this call, when the panel is ready; otherwise it looks
// again every 100 ms, without a time limit.
void waitUntilPrewarmed(QPointer<PanelController> panel, std::function<void()> next) {
    if (!panel) {
        return;
    }
    if (panel->isPrewarmed()) {
        next();
        return;
    }
    after(readinessPollMs, panel, [panel, next = std::move(next)] { waitUntilPrewarmed(panel, next); });
}

// The library is held by a plain pointer and read again for the closing report, so it must outlive
// the run.
struct OpenRun {
    QPointer<PanelController> panel;
    const ClipLibrary* library = nullptr;
    std::int64_t remaining = 0;
    Print print;
    std::function<void()> done;
};

// One round shows the panel, waits 120 ms, hides it, waits 60 ms and schedules the next round;
// when none remain, it prints the summaries and finishes.
void openStep(const std::shared_ptr<OpenRun>& run) {
    if (!run->panel) {
        return;
    }
    PanelController& panel = *run->panel;
    if (run->remaining <= 0) {
        const auto clips = static_cast<std::int64_t>(run->library->headers().size());
        // The figures come from the durations the panel itself holds, so the printed n is their
        // number, not the count asked for.
        run->print(openLine(panel.openDurations(), clips, memoryFootprintMB(), residentMemoryMB()));
        run->print(firstPaintLine(panel.firstPaintDurations()));
        run->done();
        return;
    }
    --run->remaining;
    panel.show();
    after(openWaitMs, &panel, [run] {
        if (!run->panel) {
            return;
        }
        // The panel may have been closed during the wait, in which case there is nothing to take
        // down.
        if (run->panel->isVisible()) {
            run->panel->removeKeyMonitor();
            run->panel->orderOutNow();
        }
        after(closedWaitMs, run->panel, [run] { openStep(run); });
    });
}

} // namespace

// Expects ascending values and p from 0 to 1. The index is size times p, rounded down, without
// interpolation: for ten values, 0.5 picks index 5 and 0.95 picks index 9. The clamp keeps p = 1
// inside the range.
double percentile(std::span<const double> sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const auto index = std::min(sorted.size() - 1, static_cast<std::size_t>(static_cast<double>(sorted.size()) * p));
    return sorted[index];
}

double memoryFootprintMB() { return mebibytes(kibibytes("/proc/self/smaps_rollup", {"Private_Dirty", "Swap"})); }

double residentMemoryMB() { return mebibytes(kibibytes("/proc/self/status", {"VmRSS"})); }

std::string openLine(std::span<const double> durations, std::int64_t clips, double footprint, double rss) {
    // A copy is sorted because "first" needs the original order: it is the earliest duration, not
    // the smallest.
    std::vector<double> sorted(durations.begin(), durations.end());
    std::ranges::sort(sorted);
    return fmt::format("panel open ms: p50 {:.1f}  p95 {:.1f}  first {:.1f}  (n={})  clips={}  footprint {:.1f} MB  "
                       "rss {:.1f} MB",
                       percentile(sorted, 0.5), percentile(sorted, 0.95), durations.empty() ? 0.0 : durations.front(),
                       sorted.size(), clips, footprint, rss);
}

std::string firstPaintLine(std::span<const double> durations) {
    std::vector<double> sorted(durations.begin(), durations.end());
    std::ranges::sort(sorted);
    return fmt::format("panel first paint ms: p50 {:.1f}  p95 {:.1f}  first {:.1f}  (n={})", percentile(sorted, 0.5),
                       percentile(sorted, 0.95), durations.empty() ? 0.0 : durations.front(), sorted.size());
}

std::string scrollLine(std::span<const double> frames) {
    std::vector<double> sorted(frames.begin(), frames.end());
    std::ranges::sort(sorted);
    const std::size_t n = sorted.size();
    // For an empty list n - 1 wraps around to a huge index, so the zero check has to come before
    // any access.
    const auto at = [&](std::size_t index) { return n == 0 ? 0.0 : sorted[std::min(index, n - 1)]; };
    const auto slow = std::ranges::count_if(sorted, [](double ms) { return ms > slowFrameMs; });
    return fmt::format("scroll frame ms: p50 {:.2f}  p95 {:.2f}  max {:.2f}  over16 {}/{}", at(n / 2),
                       at(static_cast<std::size_t>(static_cast<double>(n) * 0.95)), at(n - 1), slow, n);
}

void runOpenBenchmark(PanelController& panel, const ClipLibrary& library, std::int64_t count, Print print,
                      std::function<void()> done) {
    auto run = std::make_shared<OpenRun>();
    run->panel = &panel;
    run->library = &library;
    // A negative count becomes zero, which prints the reports without opening the panel.
    run->remaining = std::max<std::int64_t>(count, 0);
    run->print = std::move(print);
    run->done = std::move(done);
    waitUntilPrewarmed(&panel, [run] {
        run->print(fmt::format("before first open: footprint {:.1f} MB, rss {:.1f} MB (clips={})", memoryFootprintMB(),
                               residentMemoryMB(), run->library->headers().size()));
        // The first opening begins after the same pause as every later one, in a turn of its
        // own: the window-system events that queue while the probes read /proc would otherwise
        // be handled inside its measurement.
        after(closedWaitMs, run->panel, [run] { openStep(run); });
    });
}

void runScrollBenchmark(PanelController& panel, Print print, std::function<void()> done) {
    QPointer<PanelController> weak(&panel);
    // The history must have loaded (the panel prewarmed on it), or there is nothing to scroll.
    waitUntilPrewarmed(weak, [weak, print, done] {
        if (!weak) {
            return;
        }
        weak->keepOpen = true;
        weak->show();
        after(scrollSettleMs, weak, [weak, print, done] {
            if (!weak) {
                return;
            }
            QAbstractScrollArea* list = PanelController::scrollViews(weak->panel().content());
            // Completion is still signalled here, so the caller is not left waiting.
            if (list == nullptr) {
                print("no scroll view");
                done();
                return;
            }
            // At least 400 steps; a longer list is scrolled to its end, twice, so that the memory
            // after the second pass shows whether rows scrolled past are kept.
            const int end = list->verticalScrollBar()->maximum();
            // For a scroll range of 20000, 20000 / 36 + 1 gives 556 steps a pass, the last at
            // 19980, less than one step from the end. For a range of 3600 the minimum of 200
            // applies, and the scroll bar holds the later positions at its maximum.
            const int pass = std::max(scrollSteps / 2, end / scrollStepPoints + 1);
            const int steps = 2 * pass;
            auto frames = std::make_shared<std::vector<double>>();
            auto cpuFrames = std::make_shared<std::vector<double>>(); // this thread's CPU time alone
            // Starts with the reading before scrolling; the ends of the two passes add one each,
            // giving the three entries the report indexes.
            auto memory = std::make_shared<std::vector<double>>(std::vector<double>{memoryFootprintMB()});
            // The function lives on the heap and captures its own pointer, so it survives from one
            // timer turn to the next after this callback has returned.
            auto step = std::make_shared<std::function<void(int)>>();
            *step = [weak, list = QPointer<QAbstractScrollArea>(list), frames, cpuFrames, memory, step, print, done,
                     pass, steps](int k) {
                if (!weak || !list) {
                    return;
                }
                if (k == pass || k == steps) {
                    memory->push_back(memoryFootprintMB());
                }
                // This last call only reports; frames are measured for k from 0 to steps - 1.
                if (k == steps) {
                    print(scrollLine(*frames));
                    print("cpu " + scrollLine(*cpuFrames));
                    print(fmt::format("scroll footprint MB: before {:.1f}  after one pass {:.1f}  after two {:.1f}  "
                                      "(rows {}, {} px)",
                                      (*memory)[0], (*memory)[1], (*memory)[2],
                                      rowsOf(list), list->verticalScrollBar()->maximum()));
                    // Must come before the reset below, which destroys the running closure
                    // together with everything it captured.
                    done();
                    *step = nullptr; // breaks the closure's cycle
                    return;
                }
                const double t0 = nowMs();
                const double c0 = threadCpuMs();
                // The remainder sends the list back to the top when the second pass begins.
                list->verticalScrollBar()->setValue(scrollStepPoints * (k % pass));
                // repaint() paints before it returns, so the drawing falls inside the measured
                // interval; update() would only queue it.
                weak->panel().repaint();
                frames->push_back(nowMs() - t0);
                cpuFrames->push_back(threadCpuMs() - c0);
                // Going through the timer lets the event loop handle pending events between
                // frames, outside the measurement.
                after(scrollPauseMs, weak, [step, k] {
                    if (*step) {
                        (*step)(k + 1);
                    }
                });
            };
            (*step)(0);
        });
    });
}

} // namespace orvel::PanelBenchmarks
