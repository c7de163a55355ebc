/*
 * Measures how fast LineSplitter and SSEParser together turn raw HTTP blocks into events, against
 * a plain newline search over the same bytes. Both benchmarks read one generated body of about 16
 * MiB, built once before timing begins, and take it in equal blocks through forEachBlock. Nothing
 * touches the network.
 */
#include "OrvelAI/Streaming/LineSplitter.h"
#include "OrvelAI/Streaming/SSEParser.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace orvel;

constexpr std::size_t bodyBytes = 16 * 1024 * 1024;
constexpr std::size_t blockBytes = 16 * 1024; // what an HTTP client typically hands on at once

// A recorded-style chat completion stream: one small JSON chunk per event, with the
// occasional keep-alive comment and non-ASCII text.
const std::string& sseBody() {
    static const std::string body = [] {
        std::string out;
        // The loop may overshoot by one event and a keep-alive before the end marker is added; the
        // spare 512 bytes cover that without a reallocation.
        out.reserve(bodyBytes + 512);
        const char* words[] = {"Hello", " world", ",", " caf\u00e9", " \U0001F600", " and", " more", " text"};
        for (std::size_t i = 0; out.size() < bodyBytes; ++i) {
            out += "data: {\"id\":\"chatcmpl-9x1\",\"object\":\"chat.completion.chunk\",\"created\":1765880000,"
                   "\"model\":\"gpt-6-luna\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"";
            out += words[i % std::size(words)];
            out += "\"},\"finish_reason\":null}]}\n\n";
            if (i % 500 == 0) {
                out += ": keep-alive\n\n";
            }
        }
        out += "data: [DONE]\n\n";
        return out;
    }();
    return body;
}

// Cuts at fixed offsets regardless of line ends, so a line can begin in one block and finish in
// the next. The body slightly exceeds 16 MiB, which gives 1,024 full blocks and a short last one.
template <class Block>
void forEachBlock(const std::string& body, Block&& block) {
    for (std::size_t at = 0; at < body.size(); at += blockBytes) {
        const std::size_t length = std::min(blockBytes, body.size() - at);
        block(ByteView(reinterpret_cast<const std::uint8_t*>(body.data() + at), length));
    }
}

void splitAndParseSSE(benchmark::State& state) {
    const std::string& body = sseBody();
    for (auto _ : state) {
        // New for each iteration, so no partial line or event carries over from the previous pass.
        LineSplitter splitter;
        SSEParser parser;
        std::size_t events = 0;
        std::size_t dataBytes = 0;
        forEachBlock(body, [&](ByteView block) {
            (void)splitter.push(block, [&](std::string_view line) {
                // A parser error becomes false, which is how the splitter hears of it.
                return parser
                    .feed(line,
                          [&](const SSEEvent& event) {
                              ++events;
                              dataBytes += event.data.size();
                          })
                    .has_value();
            });
        });
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(dataBytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The floor: find every line end of the same bytes with memchr and nothing else.
void memchrLineScanBaseline(benchmark::State& state) {
    const std::string& body = sseBody();
    for (auto _ : state) {
        std::size_t lines = 0;
        forEachBlock(body, [&](ByteView block) {
            const auto* at = block.data();
            const auto* end = block.data() + block.size();
            // After a newline in the block's last byte the remaining length is 0, so memchr finds
            // nothing and the loop ends.
            while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
                ++lines;
                at = static_cast<const std::uint8_t*>(found) + 1;
            }
        });
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(splitAndParseSSE)->Unit(benchmark::kMillisecond);
BENCHMARK(memchrLineScanBaseline)->Unit(benchmark::kMillisecond);

} // namespace
