/*
 * Times constructing the settings store over a badly damaged file and listing its keys. The folder
 * is emptied and the file written again with the clock paused, so every iteration meets the same
 * damaged file.
 */
#include "OrvelPlatform/Settings/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Reading a settings file of 1 MB of unbalanced "[": refused as damaged (and kept aside)
// in under 10 ms.
void readDeeplyNestedSettings(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("tavra-bench-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string contents(1'000'000, '[');
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before the timed read begins.
        std::ofstream(folder / "bench.json", std::ios::binary) << contents;
        state.ResumeTiming();
        const orvel::UserDefaults defaults("bench", folder);
        benchmark::DoNotOptimize(defaults.keys());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(readDeeplyNestedSettings)->Unit(benchmark::kMillisecond);

} // namespace
