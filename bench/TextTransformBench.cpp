#include "OrvelCore/Text/TextTransform.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using orvel::TextTransform::Transform;

std::string repeatedUntil(const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        out += unit;
    }
    return out;
}

// Ordinary Markdown: headings, lists, quotes and long paragraphs with inline markers.
void stripMarkdownDocument(benchmark::State& state) {
    const std::string paragraph = repeatedUntil(
        "Some **bold** text with a [link](http://example.com/x), _emphasis_, `code *x*` and ~~strike~~. ",
        2000);
    const std::string text =
        repeatedUntil("# Title #\n\n- [x] item **b**\n  * nested [l](u)\n> quote\n" + paragraph + "\n",
                      static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::TextTransform::apply(Transform::stripMarkdown, text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(stripMarkdownDocument)->Arg(50'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

// One line of openers without closers, which makes the emphasis patterns backtrack; the
// step budget keeps this near the cost of an ordinary document of the same size.
void stripMarkdownUnclosedEmphasis(benchmark::State& state) {
    const std::string text = repeatedUntil("**a ", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::TextTransform::apply(Transform::stripMarkdown, text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(stripMarkdownUnclosedEmphasis)->Arg(50'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

// What the transform palette computes for a large clip before it opens.
void applicableToLargeText(benchmark::State& state) {
    const std::string text =
        repeatedUntil("word word, word. Word\n", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::TextTransform::applicable(text));
    }
}
BENCHMARK(applicableToLargeText)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

} // namespace
