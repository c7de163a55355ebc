/*
 * Times a streamed chat answer of 20,000 pieces over loopback, once through the provider and once
 * as bare HTTP reads, so that the difference shows what the provider adds. Both benchmarks talk to
 * one server, which server() starts on first use and keeps until the process exits. Its handler
 * ignores the path and body of a POST, so both receive the same bytes. The set-up stays outside
 * the timed loops.
 */
#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace orvel;

constexpr int chunks = 20'000;

// A loopback chat server that streams `chunks` OpenAI-format chunks, flushed one by one.
class LoopbackChatServer {
public:
    // The port is known only after the bind, and listen_after_bind() blocks, so it gets its own
    // thread. The constructor waits until the server reports that it runs, so no benchmark can ask
    // for baseURL() earlier.
    LoopbackChatServer() {
        server_.Post(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
                const std::string piece =
                    "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
                    "\"delta\":{\"content\":\" word\"},\"finish_reason\":null}]}\n\n";
                for (int i = 0; i < chunks; ++i) {
                    // A failed write means that the client has gone; returning false ends the
                    // response early.
                    if (!sink.write(piece.data(), piece.size())) {
                        return false;
                    }
                }
                const std::string done = "data: [DONE]\n\n";
                sink.write(done.data(), done.size());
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
    ~LoopbackChatServer() {
        // listen_after_bind() returns only once the server is stopped, so joining first would wait
        // forever.
        server_.stop();
        thread_.join();
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

LoopbackChatServer& server() {
    static LoopbackChatServer instance;
    return instance;
}

// The provider's whole road: request, curl, line splitting, SSE, JSON per chunk, events
// handed to the consumer's thread.
void openAIStreamFromLoopback(benchmark::State& state) {
    auto session = std::make_shared<HttpSession>();
    auto keys = std::make_shared<InMemoryAIKeyStore>();
    (void)keys->setAPIKey("sk-bench", AIProviderID::lmStudio);
    auto provider = std::make_shared<OpenAICompatibleProvider>(AIProviderID::lmStudio, *Url::parse(server().baseURL()),
                                                               "bench-model", keys, session);
    const AIRequest request{AIAction::summarize, "Some text.", std::nullopt, std::nullopt, AIModelTier::fast};
    for (auto _ : state) {
        AIEventStream stream = provider->stream(request);
        std::size_t deltas = 0;
        // An empty outer result is an error, an empty inner one the normal end; both leave the
        // loop.
        for (;;) {
            auto next = stream.next();
            if (!next || !*next) {
                break;
            }
            deltas += (*next)->kind == AIStreamEvent::Kind::delta ? 1 : 0;
        }
        benchmark::DoNotOptimize(deltas);
    }
    state.SetItemsProcessed(state.iterations() * chunks);
}

// The floor: the same request and bytes through the same session, doing nothing with them.
void bareCurlReadFromLoopback(benchmark::State& state) {
    HttpSession session;
    HttpRequest request;
    request.url = *Url::parse(server().baseURL() + "/chat/completions");
    request.method = "POST";
    request.body = "{}";
    for (auto _ : state) {
        std::size_t bytes = 0;
        (void)session.send(request, [&bytes](int, ByteView block) {
            bytes += block.size();
            return true;
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * chunks);
}

// Wall time is used because much of the work happens on other threads, which the main thread's CPU
// time would miss.
BENCHMARK(openAIStreamFromLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bareCurlReadFromLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
