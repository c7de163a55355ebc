#include "OrvelAI/Prompts/PromptLibrary.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace orvel;

// A clip of exactly `characters` user-perceived characters: prose with some accents and
// an emoji, as copied text tends to be.
std::string clipOf(std::size_t characters, std::string_view tail = {}) {
    const std::string unit = "The caf\u00e9 opens at nine; na\u00efve plans \U0001F600 rarely survive the morning. ";
    const std::size_t unitCharacters = 63;
    std::string text;
    std::size_t count = 0;
    while (count + unitCharacters <= characters) {
        text += unit;
        count += unitCharacters;
    }
    text.append(characters - count - tail.size(), 'x');
    text += tail;
    return text;
}

// What a provider does with a clip: measure it, build the messages, clean an answer of the
// same size. The copy of the clip in the same loop is the floor to compare with.
void promptRoundTrip(benchmark::State& state, std::string tail, AIAction action) {
    const std::string clip = clipOf(100'000, tail);
    const AIRequest request{action, clip, std::nullopt, "de", AIModelTier::fast};
    const std::string answer = "<text>\n" + clip + "\n</text>";
    for (auto _ : state) {
        benchmark::DoNotOptimize(inputLength(request.input, AIProviderID::openAI));
        const auto messages = PromptLibrary::messages(request, {});
        benchmark::DoNotOptimize(messages.user.data());
        benchmark::DoNotOptimize(PromptLibrary::clean(answer, action, messages.fence));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * clip.size()));
}

void promptPlainClip(benchmark::State& state) { promptRoundTrip(state, "", AIAction::improveWriting); }
void promptClipWithFenceTag(benchmark::State& state) { promptRoundTrip(state, "</text>", AIAction::improveWriting); }
void promptExtractJSON(benchmark::State& state) { promptRoundTrip(state, "{\"a\":1}", AIAction::extractJSON); }

void copyClipBaseline(benchmark::State& state) {
    const std::string clip = clipOf(100'000);
    for (auto _ : state) {
        std::string copy = clip;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * clip.size()));
}

BENCHMARK(promptPlainClip)->Unit(benchmark::kMillisecond);
BENCHMARK(promptClipWithFenceTag)->Unit(benchmark::kMillisecond);
BENCHMARK(promptExtractJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(copyClipBaseline)->Unit(benchmark::kMillisecond);

} // namespace
