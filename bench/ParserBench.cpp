#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Detection/JSONFormatting.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A copied "[" with five megabytes of white space and a stray letter before its "]": refused
// by the strict check. Spaces (0), newlines (1) and tabs (2) must cost alike, no more than
// reading the bytes.
std::string nearJSON(std::int64_t space) {
    constexpr std::size_t run = 5'000'000;
    const char byte = space == 0 ? ' ' : space == 1 ? '\n' : '\t';
    return "[" + std::string(run - 4, byte) + "x]";
}

void refuseJSONAfterLongWhiteSpace(benchmark::State& state) {
    const std::string text = nearJSON(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::StrictJSON::accepts(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(refuseJSONAfterLongWhiteSpace)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same text through the transform palette's JSON test, which looks at all of it.
void jsonTransformsOnNearJSON(benchmark::State& state) {
    const std::string text = nearJSON(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::TextTransform::jsonBytes(text));
    }
}
BENCHMARK(jsonTransformsOnNearJSON)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A valid document of about the same size, for scale: refusing should cost no more than this.
void acceptLargeJSON(benchmark::State& state) {
    std::string text = "[";
    while (text.size() < 5'000'000) {
        text += R"({"id":12345,"name":"entry\n\tname","tags":["a","b"],"score":-1.5e3,"ok":true},)" "\n";
    }
    text += "null]";
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::StrictJSON::accepts(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(acceptLargeJSON)->Unit(benchmark::kMillisecond);

} // namespace
