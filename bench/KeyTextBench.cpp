#include "OrvelPlatform/Input/KeyCodes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A run of modifier glyphs with no key after it (3 bytes each): each glyph of the run must not
// read the rest of the run again.
void glyphRunWithoutAKey(benchmark::State& state) {
    std::string text;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += i % 2 == 0 ? "\u2318" : "\u21e7";
    }
    text += " scroll";
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::KeyCodes::replacingGlyphChords(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(glyphRunWithoutAKey)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace
