// The AI controller: an answer of 20,000 pieces streamed from a loopback server into a live
// panel model (the longest stall of the main thread, and how long after the server's last
// byte the result is finished), beside the same stream drained by the runner alone; and the
// AI palette of a 100,000-character clip.
#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"
#include "OrvelAI/Runner/AIRunner.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

using namespace orvel;
using Stopwatch = std::chrono::steady_clock;

// Shared by the server loop and the item counts, so changing it keeps the reported rates right.
constexpr int pieces = 20'000;

double milliseconds(Stopwatch::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// CPU time of the calling thread: between two timer ticks it is the main thread's own work,
// whatever else the machine's scheduler does in between.
double threadCPUMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Joins both fields into milliseconds: 2 s and 500,000 ns give 2000.5.
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Streams `pieces` chat chunks, flushed one by one, and notes when its last byte went out.
class ChatServer {
public:
    // Binding comes before the thread starts, so port_ is already set when baseURL() is asked for.
    // The wait at the end means a constructed server is one that is running.
    ChatServer() {
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& response) {
            // The provider runs after the handler has returned, so it captures this alone and
            // neither the request nor the response.
            response.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
                const std::string piece = "data: {\"choices\":[{\"delta\":{\"content\":\" word\"}}]}\n\n";
                for (int i = 0; i < pieces; ++i) {
                    // A failed write means the client has gone; returning false aborts the
                    // response and leaves lastByte_ at its earlier value.
                    if (!sink.write(piece.data(), piece.size())) {
                        return false;
                    }
                }
                const std::string done = "data: [DONE]\n\n";
                sink.write(done.data(), done.size());
                // Taken before done() ends the chunked body, so the closing chunk counts as time
                // after the last byte.
                lastByte_ = Stopwatch::now().time_since_epoch().count();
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
    ~ChatServer() {
        // listen_after_bind() returns only once the server is stopped; joining first would wait
        // forever.
        server_.stop();
        thread_.join();
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    Stopwatch::time_point lastByte() const { return Stopwatch::time_point(Stopwatch::duration(lastByte_.load())); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Written on a server thread and read by the benchmark, hence atomic. It holds raw
    // steady_clock ticks, which lastByte() turns back into a time point.
    std::atomic<Stopwatch::rep> lastByte_{0};
};

// Starts at the first call and then serves both streaming benchmarks until exit. It keeps one time
// stamp, so streams must run one after another.
ChatServer& server() {
    static ChatServer instance;
    return instance;
}

void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these must be static too.
        static int argc = 1;
        static char name[] = "tavra-bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

std::filesystem::path scratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavra-ai-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

class ModelPanel final : public AIPanel {
public:
    explicit ModelPanel(ClipLibrary& library) : model_(library) {}
    PanelViewModel& model() override { return model_; }
    void presentAIResult(AIResultState result) override {
        // The result goes in before the overlay switches, so whoever reacts to the overlay finds
        // it there.
        model_.setAIResult(std::move(result));
        model_.setOverlay(Overlay::aiResult);
    }
    std::optional<AITask>& aiTask() override { return task_; }

private:
    PanelViewModel model_;
    std::optional<AITask> task_;
};

// A controller over an empty library and a panel model, with LM Studio at the loopback server.
struct Rig {
    Rig() {
        ensureApplication();
        folder = scratchFolder();
        auto opened = ClipStore::open(folder);
        if (!opened) {
            throw std::runtime_error(opened.error().description());
        }
        library = std::make_unique<ClipLibrary>(std::shared_ptr<ClipStore>(std::move(*opened)));
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder);
        controller = std::make_unique<AIController>(*defaults, std::make_shared<InMemoryAIKeyStore>());
        panel = std::make_shared<ModelPanel>(*library);
        controller->setPanel(panel);
    }
    // The owners go before what they were built on: the controller before the defaults, the panel
    // before the library. Members would die in this order anyway, but only after this body, and
    // the folder must be removed last.
    ~Rig() {
        controller.reset();
        panel.reset();
        defaults.reset();
        library.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Edits a copy of the settings and hands it back whole. Without a baseURL the provider's
    // existing entry stays; a given one must parse, since the result is dereferenced directly.
    void use(AIProviderID id, std::optional<std::string> baseURL) {
        AIProviderSettings settings = controller->settings();
        settings.provider = id;
        settings.models[id] = "bench-model";
        if (baseURL) {
            settings.baseURLs[id] = *Url::parse(*baseURL);
        }
        controller->setSettings(settings);
    }

    std::filesystem::path folder;
    std::unique_ptr<ClipLibrary> library;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<ModelPanel> panel;
    std::unique_ptr<AIController> controller;
};

// Both streaming benchmarks send this same request, which keeps their finish times comparable.
const AIRequest request{AIAction::summarize, "Some text.", std::nullopt, std::nullopt, AIModelTier::fast};

// The whole road into the panel: the main thread runs its event loop with a 1 ms timer, whose
// longest gap is the longest stall; the run is finished when the result stops running.
void aiStreamIntoPanelModel(benchmark::State& state) {
    Rig rig;
    rig.use(AIProviderID::openAI, server().baseURL());
    (void)rig.controller->keys()->setAPIKey("sk-bench", AIProviderID::openAI);
    double worstStall = 0;
    double worstBusy = 0;
    double worstFinish = 0;
    double finishSum = 0;
    std::size_t textLength = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer ticker;
        ticker.setInterval(1);
        Stopwatch::time_point lastTick = Stopwatch::now();
        double lastCPU = threadCPUMilliseconds();
        double stall = 0;
        double busy = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Stopwatch::now();
            const double cpu = threadCPUMilliseconds();
            // Ticks at 10, 11 and 18 ms give gaps of 1 and 7, so stall is 7; if the thread used 2
            // ms of CPU in the long gap, busy is 2. The two maxima may come from different gaps.
            stall = std::max(stall, milliseconds(now - lastTick));
            busy = std::max(busy, cpu - lastCPU);
            lastTick = now;
            lastCPU = cpu;
        });
        Stopwatch::time_point finished;
        const auto connection = QObject::connect(&rig.panel->model(), &PanelViewModel::aiResultChanged, [&] {
            const auto& result = rig.panel->model().aiResult();
            // The signal also comes while the answer is still growing; only a result that has
            // stopped running ends the loop.
            if (result && !result->isRunning) {
                finished = Stopwatch::now();
                loop.quit();
            }
        });
        ticker.start();
        // The baselines are taken again so that the set-up above is left out. The synchronous part
        // of run() falls into the first gap. The finish must arrive inside exec(), because an
        // earlier quit() has no effect.
        lastTick = Stopwatch::now();
        lastCPU = threadCPUMilliseconds();
        rig.controller->run(request);
        loop.exec();
        ticker.stop();
        // The lambda refers to this iteration's loop and finished, which are about to go out of
        // scope while the model lives on.
        QObject::disconnect(connection);
        const auto& result = rig.panel->model().aiResult();
        if (!result || result->error) {
            state.SkipWithError(result && result->error ? result->error->c_str() : "no result");
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            break;
        }
        textLength = result->text.size();
        const double afterLastByte = milliseconds(finished - server().lastByte());
        worstStall = std::max(worstStall, stall);
        worstBusy = std::max(worstBusy, busy);
        worstFinish = std::max(worstFinish, afterLastByte);
        finishSum += afterLastByte;
    }
    state.counters["worstStallMs"] = worstStall;
    state.counters["worstBusyMs"] = worstBusy;
    state.counters["worstFinishAfterLastByteMs"] = worstFinish;
    // The check avoids dividing by zero when no iteration was counted.
    state.counters["meanFinishAfterLastByteMs"] = state.iterations() ? finishSum / double(state.iterations()) : 0;
    state.counters["textBytes"] = double(textLength);
    state.SetItemsProcessed(state.iterations() * pieces);
}

// The baseline: the same stream drained by the runner on a thread, nothing else.
void aiStreamRunnerAlone(benchmark::State& state) {
    auto session = std::make_shared<HttpSession>();
    auto keys = std::make_shared<InMemoryAIKeyStore>();
    (void)keys->setAPIKey("sk-bench", AIProviderID::openAI);
    auto provider = std::make_shared<OpenAICompatibleProvider>(AIProviderID::openAI, *Url::parse(server().baseURL()),
                                                               "bench-model", keys, session);
    double worstFinish = 0;
    double finishSum = 0;
    for (auto _ : state) {
        std::size_t seen = 0;
        // run() hands back the finished result itself, so no event loop is needed and the clock is
        // read straight after it.
        const auto result = AIRunner().run(request, *provider, [&](std::string_view) { ++seen; });
        const double afterLastByte = milliseconds(Stopwatch::now() - server().lastByte());
        if (!result) {
            state.SkipWithError(result.error().errorDescription().c_str());
            break;
        }
        benchmark::DoNotOptimize(seen);
        worstFinish = std::max(worstFinish, afterLastByte);
        finishSum += afterLastByte;
    }
    state.counters["worstFinishAfterLastByteMs"] = worstFinish;
    state.counters["meanFinishAfterLastByteMs"] = state.iterations() ? finishSum / double(state.iterations()) : 0;
    state.SetItemsProcessed(state.iterations() * pieces);
}

// The palette of a 100,000-character clip with the hosted service chosen (the credit estimate
// counts the text).
void aiPaletteItemsOfALargeClip(benchmark::State& state) {
    Rig rig;
    rig.use(AIProviderID::orvelCloud, std::nullopt);
    std::string text;
    while (text.size() < 100'000) {
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    }
    // The sentence has 57 bytes, so 1,755 copies make 100,035 and this trims the last 35. The text
    // is plain ASCII, so bytes equal characters.
    text.resize(100'000);
    ClipHeader clip;
    clip.kind = ClipKind::text;
    for (auto _ : state) {
        auto items = rig.controller->paletteItems(clip, text);
        benchmark::DoNotOptimize(items);
    }
}

// Real time is used because much of the streaming happens on other threads, which the main
// thread's CPU time would miss. Ten fixed iterations make 200,000 pieces.
BENCHMARK(aiStreamIntoPanelModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(aiStreamRunnerAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
// Runs on the calling thread without the server, so the default CPU timing and automatic iteration
// count are kept.
BENCHMARK(aiPaletteItemsOfALargeClip)->Unit(benchmark::kMicrosecond);

} // namespace
