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

namespace {

// Every transform, and the palette's applicability test, on 1 MB of text: a text of mostly
// empty lines (the shape once reported slow) and ordinary prose. Each must stay under 100 ms.
const std::string& megabyteText(std::int64_t shape) {
    static const std::string newlines = repeatedUntil("\n\n\n\n\n\n\n\nx y\n", 1'000'000);
    static const std::string prose =
        repeatedUntil("The quick Brown fox, \"jumps\" over the_lazy-dog 42 times.\n", 1'000'000);
    return shape == 0 ? newlines : prose;
}

// Arguments: the transform's index, the shape, and optionally a size below 1 MB (to see
// how the time grows).
void everyTransformOnAMegabyte(benchmark::State& state) {
    const auto transform = orvel::TextTransform::allCases[static_cast<std::size_t>(state.range(0))];
    const std::string text = megabyteText(state.range(1)).substr(
        0, state.range(2) > 0 ? static_cast<std::size_t>(state.range(2)) : std::string::npos);
    state.SetLabel(std::string(orvel::TextTransform::rawValue(transform)) +
                   (state.range(1) == 0 ? " / newlines" : " / prose"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::TextTransform::apply(transform, text, "en_US"));
    }
}
BENCHMARK(everyTransformOnAMegabyte)
    ->ArgsProduct({benchmark::CreateDenseRange(0, orvel::TextTransform::allCases.size() - 1, 1), {0, 1}, {0}})
    ->ArgsProduct({benchmark::CreateDenseRange(0, orvel::TextTransform::allCases.size() - 1, 1), {0},
                   {250'000, 500'000}})
    ->Unit(benchmark::kMillisecond);

// The applicability test by size, to see how it grows: shape 0 is mostly empty lines.
void applicableBySize(benchmark::State& state) {
    const std::string& whole = megabyteText(state.range(0));
    const std::string text = whole.substr(0, static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::TextTransform::applicable(text));
    }
}
BENCHMARK(applicableBySize)
    ->ArgsProduct({{0, 1}, {250'000, 500'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
