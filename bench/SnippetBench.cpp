#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Text/SnippetExpander.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

// A body of 1,000 placeholders (dates in the locale's styles, patterns, the weekday), as one
// expansion: must stay under 50 ms. `distinct` gives every pattern placeholder its own pattern.
void expandThousandPlaceholders(benchmark::State& state) {
    const bool distinct = state.range(0) != 0;
    constexpr std::string_view kinds[] = {"{date}", "{time}", "{datetime}", "{weekday}", "{date:yyyy-MM-dd}"};
    std::string body;
    for (int i = 0; i < 1'000; ++i) {
        if (distinct && i % 2 == 1) {
            body += "{date:'" + std::to_string(i) + "' yyyy}";
        } else {
            body += kinds[static_cast<std::size_t>(i) % std::size(kinds)];
        }
        body += ' ';
    }
    const orvel::SnippetContext context{*orvel::Date::fromIso8601("2026-03-29T01:30:00Z"), "clip", "gregorian",
                                        "en_US", "Europe/Berlin"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::SnippetExpander::expand(body, context));
    }
}
BENCHMARK(expandThousandPlaceholders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
