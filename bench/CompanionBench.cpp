// The companion programs as AI tools and the browser start them: tavra-nmhost from exec to
// exit with and without a running Tavra, tavra-mcp from start to its initialize reply, and an
// AI tool's search over a large history beside the library's own search.
#include "OrvelCore/Base/BridgeSocket.h"
#include "OrvelCore/Search/QueryParser.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Bridge/MCPRequests.h"
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelStore/ClipStore.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace orvel;
using bench::ensureApplication;
using bench::percentile;
using SteadyClock = std::chrono::steady_clock;

const std::filesystem::path programDir = TAVRA_BENCH_PROGRAM_DIR;

// Runs `program` with `input` on its standard input until it exits; the milliseconds from
// spawn to exit, or a negative value when it could not run. With `firstLine`, the clock
// stops at the first line of its output instead, and the program's input is then closed.
double run(const std::filesystem::path& program, const std::string& input, bool firstLine = false) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const auto start = SteadyClock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return -1;
    }
    [[maybe_unused]] const auto written = ::write(in[1], input.data(), input.size());
    if (!firstLine) {
        ::close(in[1]);
    }
    char buffer[4096];
    double milliseconds = -1;
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        if (firstLine && std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr) {
            milliseconds = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            ::close(in[1]);
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!firstLine) {
        milliseconds = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    }
    return milliseconds;
}

std::string nativeMessage(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string framed(sizeof length, '\0');
    std::memcpy(framed.data(), &length, sizeof length);
    return framed + body;
}

// 100 runs of the browser's host with one status message; with `running`, a bridge in this
// process answers (its main thread serving requests while the runs go on).
void BM_NmhostExecToExit(benchmark::State& state) {
    ensureApplication();
    const bool running = state.range(0) != 0;
    bench::ScratchFolder scratch("tavra-companion");
    ::setenv("ORVEL_DATA_DIR", scratch.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    UserDefaults defaults;
    Preferences preferences(defaults);
    std::unique_ptr<BrowserBridge> bridge;
    if (running) {
        bridge = std::make_unique<BrowserBridge>(preferences,
                                                 NativeHostManifests::Settings{.configHome = scratch.path() / "none",
                                                                               .home = scratch.path() / "none",
                                                                               .hostProgram = "/none",
                                                                               .extraOrigins = {},
                                                                               .firefoxExtensionIDs = {}});
        bridge->start();
        if (bridge->listenFD() < 0) {
            state.SkipWithError("bridge did not start");
            return;
        }
    }
    const std::string message = nativeMessage(R"({"type":"status"})");
    std::vector<double> milliseconds;
    for (auto _ : state) {
        std::atomic<bool> finished{false};
        std::thread runs([&] {
            for (int i = 0; i < 100; ++i) {
                milliseconds.push_back(run(programDir / "tavra-nmhost", message));
            }
            finished = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        while (!finished) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        runs.join();
    }
    if (std::ranges::any_of(milliseconds, [](double ms) { return ms < 0; })) {
        state.SkipWithError("tavra-nmhost did not run (build it first)");
        return;
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.SetLabel(running ? "Tavra running" : "Tavra not running");
}
BENCHMARK(BM_NmhostExecToExit)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// tavra-mcp from spawn to the first line of its answer to initialize.
void BM_McpStartToInitializeReply(benchmark::State& state) {
    bench::ScratchFolder scratch("tavra-companion");
    ::setenv("ORVEL_DATA_DIR", scratch.path().c_str(), 1);
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
        "\n";
    std::vector<double> milliseconds;
    for (auto _ : state) {
        milliseconds.push_back(run(programDir / "tavra-mcp", initialize, /*firstLine=*/true));
    }
    if (std::ranges::any_of(milliseconds, [](double ms) { return ms < 0; })) {
        state.SkipWithError("tavra-mcp did not answer (build it first)");
        return;
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
}
BENCHMARK(BM_McpStartToInitializeReply)->Iterations(100)->Unit(benchmark::kMillisecond);

// An AI tool's search of 100,000 clips with an hour of approval in force, secret check
// included (argument 1), beside the library's own search for the same query (argument 0).
class ApprovedPrompt final : public MCPPrompt {
public:
    void ask(const std::string&, Answered answered) override { answered(Answer::allowForHour); }
};

void BM_McpSearchOnLargeHistory(benchmark::State& state) {
    ensureApplication();
    static bench::ScratchFolder scratch("tavra-companion");
    static const bool seeded = Seeder::seed(100'000, scratch.path()).has_value();
    if (!seeded) {
        state.SkipWithError("seeding failed");
        return;
    }
    ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    auto store = ClipStore::open(scratch.path());
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    ClipLibrary library(std::shared_ptr<ClipStore>(std::move(*store)));
    QEventLoop loop;
    library.load([&] { loop.quit(); });
    loop.exec();
    UserDefaults defaults;
    Preferences preferences(defaults);
    preferences.setMcpEnabled(true);
    ApprovedPrompt prompt;
    MCPRequests requests(preferences, prompt);
    requests.setLibrary(&library);
    const BridgePeer peer{.pid = 1, .uid = ::getuid(), .executable = "/bench", .startTime = 1};
    const nlohmann::json request{{"type", "mcp.search"}, {"query", "meeting notes"}, {"limit", 20}};
    requests.handle(request, peer, [](nlohmann::json) {}); // the hour starts here
    const bool throughRequests = state.range(0) != 0;
    for (auto _ : state) {
        if (throughRequests) {
            requests.handle(request, peer, [](nlohmann::json reply) { benchmark::DoNotOptimize(reply); });
        } else {
            benchmark::DoNotOptimize(
                library.search(QueryParser::parse("meeting notes", Date::now(), Calendar::current())));
        }
    }
    state.SetLabel(throughRequests ? "AI tool's search" : "library search alone");
}
BENCHMARK(BM_McpSearchOnLargeHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
