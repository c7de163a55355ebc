#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The developer measurements of the search panel, run inside the running application: each
// prints its result lines through `print` and then calls `done` (which ends the process).
// Every wait lets the event loop run, so the panel's own deferred work happens meanwhile.
namespace orvel {
class ClipLibrary;
class PanelController;
} // namespace orvel

namespace orvel::PanelBenchmarks {

using Print = std::function<void(const std::string&)>;

// Opens and closes the panel `count` times (a negative count counts as none) and prints the
// memory before, then the open times (p50, p95, the first), the clip count and the memory
// after, and beside them the times from show() to the panel's first paint.
void runOpenBenchmark(PanelController& panel, const ClipLibrary& library, std::int64_t count, Print print,
                      std::function<void()> done);

// Opens the panel (kept open), scrolls its result list in steps of 36 px, drawing each step at
// once, from the top to the end twice (400 steps at least), and prints the median, the 95th
// percentile, the slowest step and how many steps took more than 16 ms, then the memory
// footprint before, after the first pass and after the second.
void runScrollBenchmark(PanelController& panel, Print print, std::function<void()> done);

// The element at min(n - 1, floor(n * p)) of a sorted list; 0 for an empty one.
double percentile(std::span<const double> sorted, double p);

// The process's private dirty memory plus swap, and its resident size, in MiB; 0 when the
// kernel's figures cannot be read.
double memoryFootprintMB();
double residentMemoryMB();

// The result lines, as printed.
std::string openLine(std::span<const double> durations, std::int64_t clips, double footprint, double rss);
std::string firstPaintLine(std::span<const double> durations);
std::string scrollLine(std::span<const double> frames);

} // namespace orvel::PanelBenchmarks
