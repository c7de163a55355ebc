// The bridge socket: status round trips through the running bridge with an idle main thread,
// and reading and decoding the largest request, beside a reader that takes one byte per read.
#include "OrvelCore/Base/BridgeSocket.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/Bridge/BridgeServer.h"
#include "OrvelUI/Bridge/BrowserBridge.h"
#include "OrvelUI/Library/Preferences.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvel;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t largestRequest = 2'097'151;

void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tavra-bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavra-bridge-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

int connectTo(const BridgeSocket::Address& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string largestStatusRequest() {
    const std::string head = R"({"type":"status","pad":")";
    const std::string tail = R"("})";
    return head + std::string(largestRequest - head.size() - tail.size(), 'x') + tail + "\n";
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// 1,000 status requests, one connection each, answered by the bridge while the main thread
// does nothing but run its event loop.
void BM_BridgeStatusRoundTrips(benchmark::State& state) {
    ensureApplication();
    Scratch scratch;
    ::setenv("ORVEL_DATA_DIR", scratch.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    UserDefaults defaults;
    Preferences preferences(defaults);
    BrowserBridge bridge(preferences, NativeHostManifests::Settings{.configHome = scratch.path() / "none",
                                                                    .home = scratch.path() / "none",
                                                                    .hostProgram = "/none",
                                                                    .extraOrigins = {},
                                                                    .firefoxExtensionIDs = {}});
    bridge.setStatus([] { return nlohmann::json{{"captureEnabled", true}, {"sourceCaptureEnabled", true}}; });
    bridge.start();
    const auto address = BridgeSocket::address();
    if (bridge.listenFD() < 0 || !address) {
        state.SkipWithError("bridge did not start");
        return;
    }

    constexpr int roundTrips = 1000;
    std::vector<double> milliseconds;
    for (auto _ : state) {
        std::atomic<bool> finished{false};
        std::atomic<bool> failed{false};
        std::thread client([&] {
            const std::string request = "{\"type\":\"status\"}\n";
            char buffer[4096];
            for (int i = 0; i < roundTrips && !failed; ++i) {
                const auto start = SteadyClock::now();
                const int fd = connectTo(*address);
                std::size_t received = 0;
                if (fd < 0 || !sendAll(fd, request)) {
                    failed = true;
                }
                for (ssize_t n; !failed && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                    received += static_cast<std::size_t>(n);
                }
                ::close(fd);
                failed = failed || received == 0;
                milliseconds.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            }
            finished = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);  // wake the loop
        });
        while (!finished) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        client.join();
        if (failed) {
            state.SkipWithError("a round trip failed");
            break;
        }
    }
    bridge.stop();
    if (!milliseconds.empty()) {
        state.counters["p50_ms"] = percentile(milliseconds, 0.50);
        state.counters["p99_ms"] = percentile(milliseconds, 0.99);
        state.counters["max_ms"] = percentile(milliseconds, 1.0);
        state.counters["round_trips"] = static_cast<double>(milliseconds.size());
    }
}
BENCHMARK(BM_BridgeStatusRoundTrips)->Iterations(3)->Unit(benchmark::kMillisecond);

// The largest request, from the client's first byte to the decoded map handed on by the server.
void BM_BridgeLargestRequest(benchmark::State& state) {
    Scratch scratch;
    const auto address = BridgeSocket::address(scratch.path());
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!address || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        state.SkipWithError("no socket");
        return;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    int requests = 0;
    BridgeServer* serverPointer = nullptr;
    BridgeServer server([&](BridgeServer::Request request) {
        std::lock_guard lock(mutex);
        ++requests;
        serverPointer->reply(request.connection, std::nullopt);
        arrived.notify_all();
    });
    serverPointer = &server;
    server.listen(std::move(listener));
    const std::string request = largestStatusRequest();

    for (auto _ : state) {
        const int before = requests;
        const int fd = connectTo(*address);
        sendAll(fd, request);
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return requests > before; })) {
            state.SkipWithError("request not decoded");
        }
        lock.unlock();
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_BridgeLargestRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same request read one byte per read() up to the newline, then decoded.
void BM_BridgeLargestRequestOneByteReads(benchmark::State& state) {
    const std::string request = largestStatusRequest();
    for (auto _ : state) {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        std::thread writer([&] { sendAll(pair[1], request); });
        std::string line;
        char byte = 0;
        while (::read(pair[0], &byte, 1) == 1 && byte != '\n') {
            line.push_back(byte);
        }
        const auto decoded = BridgeServer::decode(line);
        benchmark::DoNotOptimize(decoded);
        writer.join();
        ::close(pair[0]);
        ::close(pair[1]);
        if (!decoded) {
            state.SkipWithError("not decoded");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_BridgeLargestRequestOneByteReads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
