// The list models' refresh: the row changes between the old and the new rows of the panel's
// list at its largest (1,000 unsearched rows, whatever the history's size), for a new copy on
// top, a search that keeps every third row, and a list replaced whole.
#include "OrvelUI/Shared/RowDiff.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using orvel::RowDiff;
using Keys = std::vector<std::int64_t>;

constexpr std::int64_t listRows = 1000;

Keys numbered(std::int64_t from, std::int64_t count) {
    Keys keys;
    for (std::int64_t i = 0; i < count; ++i) {
        keys.push_back(from + i);
    }
    return keys;
}

void run(benchmark::State& state, const Keys& before, const Keys& after) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(RowDiff::between(before, after));
    }
}

void BM_NewCopyOnTop(benchmark::State& state) {
    Keys after = numbered(1, listRows);
    after.insert(after.begin(), listRows + 1);
    after.pop_back();
    run(state, numbered(1, listRows), after);
}

void BM_SearchKeepsEveryThird(benchmark::State& state) {
    Keys after;
    for (std::int64_t key = 1; key <= listRows; key += 3) {
        after.push_back(key);
    }
    run(state, numbered(1, listRows), after);
}

void BM_ReplacedWhole(benchmark::State& state) { run(state, numbered(1, listRows), numbered(listRows + 1, listRows)); }

BENCHMARK(BM_NewCopyOnTop)->Name("RowDiff/NewCopyOnTop")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchKeepsEveryThird)->Name("RowDiff/SearchKeepsEveryThird")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplacedWhole)->Name("RowDiff/ReplacedWhole")->Unit(benchmark::kMicrosecond);

} // namespace
