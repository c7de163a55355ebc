/*
 * Measures four streaming providers against loopback servers in three ways: pieces per second,
 * delay from a piece's flush to its event, and heap growth under an answer without end. A
 * benchmark picks a server by Mode and a provider by Format; the server then works out the format
 * again from the request path and writes matching frames. In the latency runs the server thread
 * and the reader take turns through the global pingPong, which must be reset before each stream.
 * Servers start on first use and live until the process exits, so repeated runs share them.
 */
#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Providers/AnthropicProvider.h"
#include "OrvelAI/Providers/GeminiProvider.h"
#include "OrvelAI/Providers/OllamaProvider.h"
#include "OrvelAI/Providers/OrvelCloudProvider.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvel;
using Clock = std::chrono::steady_clock;

constexpr int chunks = 20'000;
constexpr int rounds = 300; // first-token samples per stream

// A new format needs a case in chunkOf, endOf and providerFor, and a path prefix that formatOf can
// tell apart.
enum class Format { ollama, anthropic, gemini, cloud };

Format formatOf(const std::string& path) {
    if (path.starts_with("/api/")) {
        return Format::ollama;
    }
    if (path.starts_with("/v1/messages")) {
        return Format::anthropic;
    }
    if (path.starts_with("/v1beta/")) {
        return Format::gemini;
    }
    // Any path not matched above counts as cloud, so a provider that posts to an unexpected path
    // gets cloud frames.
    return Format::cloud;
}

// One piece of answer text in each wire format, as the servers write it.
std::string chunkOf(Format format, const std::string& text) {
    // The text goes into the JSON unescaped, so it must hold no quotes, backslashes or control
    // characters. The callers pass " word", "x" and a run of 'z'.
    switch (format) {
    case Format::ollama:
        return "{\"model\":\"m\",\"created_at\":\"2026-01-01T00:00:00Z\",\"message\":{\"role\":\"assistant\","
               "\"content\":\"" +
               text + "\"},\"done\":false}\n";
    case Format::anthropic:
        return "event: content_block_delta\ndata: "
               "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
               "\"text_delta\",\"text\":\"" +
               text + "\"}}\n\n";
    // These events end their lines with CRLF and have no event name, so this case also exercises
    // the other line ending.
    case Format::gemini:
        return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + text +
               "\"}],\"role\":\"model\"},\"index\":0}],\"modelVersion\":\"m\"}\r\n\r\n";
    case Format::cloud: return "event: delta\ndata: {\"delta\":\"" + text + "\"}\n\n";
    }
    return {};
}

std::string endOf(Format format) {
    // The closing frame is written after the last piece in the burst and ping-pong modes; the
    // endless mode never gets there.
    switch (format) {
    case Format::ollama:
        return "{\"model\":\"m\",\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":true}\n";
    case Format::anthropic: return "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    case Format::gemini:
        return "data: "
               "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"\"}]},\"finishReason\":\"STOP\"}]}"
               "\r\n\r\n";
    case Format::cloud: return "event: done\ndata: {\"creditsCharged\":1,\"balance\":99}\n\n";
    }
    return {};
}

// What the ping-pong server and its reader share: when the last piece was flushed, and
// how many pieces the reader has seen.
struct PingPong {
    // Guards flushedAt and seen, which the server's thread and the reader both touch.
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point flushedAt;
    int seen = 0;

    // Call this before a stream starts. The server waits for seen to pass its own index, which
    // begins at 0, so a count of 300 left from the last stream would let each wait through at
    // once.
    void reset() {
        std::lock_guard lock(mutex);
        seen = 0;
    }
    // Called by the reader on each piece: the delay since its flush.
    double acknowledge() {
        // The clock is read before the lock is taken, so time spent waiting for the mutex does not
        // count as latency.
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        ++seen;
        changed.notify_all();
        // Still under the lock: the server can't stamp the next piece before this one's delay is
        // worked out.
        return std::chrono::duration<double, std::micro>(now - flushedAt).count();
    }
};
// One instance serves all ping-pong streams, so they must run one at a time.
PingPong pingPong;

enum class Mode {
    burst,    // `chunks` pieces as fast as the socket takes them
    pingPong, // one piece, then wait for the reader to see it
    endless,  // 64 KiB pieces until the reader goes away
};

class LoopbackServer {
public:
    explicit LoopbackServer(Mode mode) {
        // The mode and format are captured by value, because the inner function writes the body
        // after this handler has returned.
        server_.Post(".*", [mode](const httplib::Request& request, httplib::Response& response) {
            const Format format = formatOf(request.path);
            const char* type = format == Format::ollama ? "application/x-ndjson" : "text/event-stream";
            response.set_chunked_content_provider(type, [mode, format](std::size_t, httplib::DataSink& sink) {
                const auto write = [&sink](const std::string& piece) {
                    return sink.write(piece.data(), piece.size());
                };
                if (mode == Mode::burst) {
                    const std::string piece = chunkOf(format, " word");
                    for (int i = 0; i < chunks; ++i) {
                        if (!write(piece)) {
                            return false;
                        }
                    }
                } else if (mode == Mode::pingPong) {
                    const std::string piece = chunkOf(format, "x");
                    for (int i = 0; i < rounds; ++i) {
                        std::unique_lock lock(pingPong.mutex);
                        // Stamped before the write, so a sample includes the write itself. The
                        // lock is released before the write starts, which lets the reader
                        // acknowledge a piece while write() is still returning.
                        pingPong.flushedAt = Clock::now();
                        lock.unlock();
                        if (!write(piece)) {
                            return false;
                        }
                        lock.lock();
                        // Piece i needs seen to reach i + 1: the first waits for 1. The condition
                        // is tested before sleeping, so an acknowledgement that came during the
                        // write is not lost. After two seconds without one, the response is broken
                        // off instead of hanging the benchmark.
                        if (!pingPong.changed.wait_for(lock, std::chrono::seconds(2),
                                                       [i] { return pingPong.seen > i; })) {
                            return false;
                        }
                    }
                } else {
                    const std::string piece = chunkOf(format, std::string(64 * 1024, 'z'));
                    // The failing write is the way out of this loop: it comes when the reader
                    // closes the connection.
                    while (write(piece)) {
                    }
                    return false;
                }
                write(endOf(format));
                sink.done();
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoopbackServer() {
        // Stop before join: the thread sits in listen_after_bind() until the server is stopped.
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// All three servers start on the first call, whichever mode is asked for, and each keeps its own
// port and thread.
LoopbackServer& serverFor(Mode mode) {
    static LoopbackServer burst(Mode::burst);
    static LoopbackServer pingPongServer(Mode::pingPong);
    static LoopbackServer endless(Mode::endless);
    return mode == Mode::burst ? burst : mode == Mode::pingPong ? pingPongServer : endless;
}

std::shared_ptr<AIProvider> providerFor(Format format, const std::string& origin,
                                        const std::shared_ptr<const HttpSession>& session) {
    // Two of the providers read a key from this store; Ollama takes none, and the cloud provider
    // gets its token from a function. The "/v1" and "/v1beta" prefixes added below must agree with
    // what formatOf looks for.
    auto keys = std::make_shared<InMemoryAIKeyStore>();
    (void)keys->setAPIKey("bench-key", AIProviderID::anthropic);
    (void)keys->setAPIKey("bench-key", AIProviderID::gemini);
    switch (format) {
    case Format::ollama: return std::make_shared<OllamaProvider>(*Url::parse(origin), "m", session);
    case Format::anthropic:
        return std::make_shared<AnthropicProvider>(*Url::parse(origin + "/v1"), "m", keys, session);
    case Format::gemini:
        return std::make_shared<GeminiProvider>(*Url::parse(origin + "/v1beta"), "m", keys, session);
    case Format::cloud:
        return std::make_shared<OrvelCloudProvider>(
            *Url::parse(origin), [] { return std::optional<std::string>("bench-token"); }, session);
    }
    return nullptr;
}

const AIRequest request{AIAction::summarize, "Some text.", std::nullopt, std::nullopt, AIModelTier::fast};

// The provider's whole road for a 20,000-piece answer: request, curl, lines, decoding,
// events handed to the consumer's thread.
void providerStreamFromLoopback(benchmark::State& state, Format format) {
    auto session = std::make_shared<HttpSession>();
    const auto provider = providerFor(format, serverFor(Mode::burst).origin(), session);
    for (auto _ : state) {
        AIEventStream stream = provider->stream(request);
        std::size_t deltas = 0;
        for (;;) {
            auto next = stream.next();
            if (!next || !*next) {
                // An error is reported with its own text; a normal end just leaves the loop.
                if (!next) {
                    state.SkipWithError(next.error().errorDescription("en_US").c_str());
                }
                break;
            }
            deltas += (*next)->kind == AIStreamEvent::Kind::delta ? 1 : 0;
        }
        // The rate below is computed from the constant, not from what arrived, so it holds only if
        // each piece came through as one delta.
        if (deltas != chunks) {
            state.SkipWithError("missing pieces");
        }
    }
    state.SetItemsProcessed(state.iterations() * chunks);
}

// Sorts the caller's samples in place. Without samples it sets no counters, as there is no element
// to index.
void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::ranges::sort(samples);
    // Takes the element at the truncated rank, without interpolation: ten samples give index 5 for
    // p50 and index 9 for p95. The min keeps the index in range even for q = 1.
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p95_us"] = at(0.95);
}

// From the server's flush of one piece to the consumer holding its event.
void firstTokenLatency(benchmark::State& state, Format format) {
    auto session = std::make_shared<HttpSession>();
    const auto provider = providerFor(format, serverFor(Mode::pingPong).origin(), session);
    std::vector<double> samples;
    for (auto _ : state) {
        pingPong.reset();
        AIEventStream stream = provider->stream(request);
        for (;;) {
            auto next = stream.next();
            if (!next || !*next) {
                break;
            }
            // Acknowledging a delta releases the server to send the next piece, so samples never
            // overlap. Other event kinds are not acknowledged, since the server counts pieces.
            if ((*next)->kind == AIStreamEvent::Kind::delta) {
                samples.push_back(pingPong.acknowledge());
            }
        }
    }
    reportPercentiles(state, samples);
}

// The floor: the same flush seen by a bare curl write callback on the same session.
void firstByteLatencyBareCurl(benchmark::State& state) {
    HttpSession session;
    HttpRequest http;
    // This path makes formatOf choose the Ollama format, where a piece is one JSON line.
    http.url = *Url::parse(serverFor(Mode::pingPong).origin() + "/api/chat");
    http.method = "POST";
    http.body = "{}";
    std::vector<double> samples;
    for (auto _ : state) {
        pingPong.reset();
        (void)session.send(http, [&samples](int, ByteView block) {
            // The emptiness test has to come before back(), which is undefined on an empty block.
            if (block.size() > 0 && block.back() == '\n' && block.size() > 40) {
                samples.push_back(pingPong.acknowledge());
            }
            return true;
        });
    }
    reportPercentiles(state, samples);
}

// Heap in use while an endless answer runs into the 4 MiB cap: it must stay flat.
void memoryAcrossTheCap(benchmark::State& state, Format format) {
    auto session = std::make_shared<HttpSession>();
    const auto provider = providerFor(format, serverFor(Mode::endless).origin(), session);
    double peakGrowth = 0;
    for (auto _ : state) {
        // A fresh baseline for each iteration keeps memory left over from earlier ones out of the
        // growth.
        const auto before = static_cast<double>(mallinfo2().uordblks);
        double peak = before;
        AIEventStream stream = provider->stream(request);
        std::size_t received = 0;
        for (;;) {
            auto next = stream.next();
            // Sampled while the event just received is still held, and before the end test, so the
            // last read counts too.
            peak = std::max(peak, static_cast<double>(mallinfo2().uordblks));
            if (!next || !*next) {
                break;
            }
            received += (*next)->text.size();
        }
        benchmark::DoNotOptimize(received);
        peakGrowth = std::max(peakGrowth, peak - before);
    }
    // The largest growth of all iterations, not the mean; 4,194,304 bytes would show as 4096.
    state.counters["peak_heap_growth_KiB"] = peakGrowth / 1024;
}

// The second argument names the variant in the report, and the third is passed on as the format.
BENCHMARK_CAPTURE(providerStreamFromLoopback, ollama, Format::ollama)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(providerStreamFromLoopback, anthropic, Format::anthropic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(providerStreamFromLoopback, gemini, Format::gemini)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(providerStreamFromLoopback, cloud, Format::cloud)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The count is fixed because one iteration already makes up to 300 round trips; three give enough
// samples for the percentiles.
BENCHMARK(firstByteLatencyBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(firstTokenLatency, ollama, Format::ollama)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(firstTokenLatency, anthropic, Format::anthropic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(firstTokenLatency, gemini, Format::gemini)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(firstTokenLatency, cloud, Format::cloud)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_CAPTURE(memoryAcrossTheCap, ollama, Format::ollama)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(memoryAcrossTheCap, anthropic, Format::anthropic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(memoryAcrossTheCap, gemini, Format::gemini)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(memoryAcrossTheCap, cloud, Format::cloud)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
