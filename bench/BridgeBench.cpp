// The bridge socket: status round trips through the running bridge with an idle main thread,
// and reading and decoding the largest request, beside a reader that takes one byte per read.
#include "OrvelCore/Base/BridgeSocket.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/Bridge/BridgeServer.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Preferences/Preferences.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <sys/resource.h>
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
using bench::ensureApplication;
using bench::percentile;
using SteadyClock = std::chrono::steady_clock;

// One byte under 2 MiB (2^21 - 1). It counts the JSON text alone; the newline that ends a request
// comes on top.
constexpr std::size_t largestRequest = 2'097'151;

// Returns a blocking descriptor that the caller must close, or -1. A failed socket() needs no
// check of its own: connect() then fails on the -1 and takes the same way out.
int connectTo(const BridgeSocket::Address& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() on a stream may take only part of the bytes, so the view is advanced by what was taken
// until it is empty. MSG_NOSIGNAL turns a peer that has hung up into a false result; without it
// SIGPIPE would end the whole benchmark process.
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

// Pads a valid status object to the exact size: the head has 24 bytes and the tail 2, so 2,097,125
// letters x go between them, and the newline brings the string to 2,097,152 bytes.
std::string largestStatusRequest() {
    const std::string head = R"({"type":"status","pad":")";
    const std::string tail = R"("})";
    return head + std::string(largestRequest - head.size() - tail.size(), 'x') + tail + "\n";
}

// 1,000 status requests, one connection each, answered by the bridge while the main thread
// does nothing but run its event loop.
void BM_BridgeStatusRoundTrips(benchmark::State& state) {
    ensureApplication();
    // Declared before the bridge, so the folder is removed only after the bridge has been
    // destroyed.
    bench::ScratchFolder scratch("tavra-bridge");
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
    // Only the client thread appends here and the main thread reads after join(), so no lock is
    // needed. The samples of all iterations gather in it.
    std::vector<double> milliseconds;
    for (auto _ : state) {
        std::atomic<bool> finished{false};
        std::atomic<bool> failed{false};
        // The client needs a thread of its own because it blocks in recv() while the main thread
        // has to keep its event loop running.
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
                // Reads until recv() returns 0, so a round trip ends when the server closes the
                // connection, not at the first bytes of the answer. After a failed connect or send
                // the loop is not entered.
                for (ssize_t n; !failed && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                    received += static_cast<std::size_t>(n);
                }
                ::close(fd);
                // A connection closed without a single byte of answer counts as a failure too.
                failed = failed || received == 0;
                milliseconds.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            }
            // Set before the empty call is queued. The other way round, the main thread could
            // handle the wake-up, still see false and go back to sleep with nothing left to wake
            // it.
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
    // percentile() subtracts one from the size, so it must not get an empty vector. With 3,000
    // samples the p99 index is 0.99 * 2999 + 0.5, cut to 2969, and fraction 1.0 gives 2999, the
    // maximum.
    if (!milliseconds.empty()) {
        state.counters["p50_ms"] = percentile(milliseconds, 0.50);
        state.counters["p99_ms"] = percentile(milliseconds, 0.99);
        state.counters["max_ms"] = percentile(milliseconds, 1.0);
        state.counters["round_trips"] = static_cast<double>(milliseconds.size());
    }
}
BENCHMARK(BM_BridgeStatusRoundTrips)->Iterations(3)->Unit(benchmark::kMillisecond);

// A connected client that has already written the whole request: the server's part is then
// measured alone, without waiting on the writer. Raising the send buffer past the system's
// limit needs root (as CI runs); otherwise a writer thread feeds the rest meanwhile.
class BufferedClient {
public:
    // The address must already be listening: connect() then succeeds through the backlog, before
    // anyone accepts. The request must outlive this object, since the writer thread keeps a view
    // into it.
    BufferedClient(const BridgeSocket::Address& address, const std::string& request) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int size = 8 * 1024 * 1024;
        if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
            throw std::runtime_error("connect failed");
        }
        std::string_view rest = request;
        while (!rest.empty()) {
            // Nobody reads yet, so a blocking send would hang here once the buffer is full.
            // MSG_DONTWAIT makes it fail instead, and the unsent rest goes to the writer thread.
            const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        if (!rest.empty()) {
            writer_ = std::thread([this, rest] { sendAll(fd_, rest); });
        }
    }
    // The writer is joined before the descriptor is closed, because it may still be sending on it.
    ~BufferedClient() {
        if (writer_.joinable()) {
            writer_.join();
        }
        ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::thread writer_;
};

// The old socket file is unlinked first, since bind() fails on a path that exists and each
// iteration binds the same one again.
FileDescriptor listeningSocket(const BridgeSocket::Address& address) {
    ::unlink(address.path.c_str());
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        throw std::runtime_error("no socket");
    }
    return listener;
}

// The largest request, already written by its client: accepted, read and decoded by the server.
void BM_BridgeLargestRequest(benchmark::State& state) {
    bench::ScratchFolder scratch("tavra-bridge");
    const auto address = BridgeSocket::address(scratch.path());
    std::mutex mutex;
    std::condition_variable arrived;
    int requests = 0;
    // The server thread's own CPU time at each request: on a busy machine the wall time also
    // counts the time the thread waited for a core.
    std::vector<double> serverCPU;
    // And its page faults: on some virtual machines each costs tens of microseconds.
    std::vector<double> serverFaults;
    // The handler needs the server it is being passed to, so it goes through this pointer, which
    // is set before the first listen() and therefore before a request can arrive.
    BridgeServer* serverPointer = nullptr;
    BridgeServer server([&](BridgeServer::Request request) {
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        // Held until the handler returns, so the waiting main thread goes on only after reply()
        // has finished. The CPU and fault readings are taken before it.
        std::lock_guard lock(mutex);
        ++requests;
        serverCPU.push_back(static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6);
        serverFaults.push_back(static_cast<double>(usage.ru_minflt + usage.ru_majflt));
        serverPointer->reply(request.connection, std::nullopt);
        arrived.notify_all();
    });
    serverPointer = &server;
    const std::string request = largestStatusRequest();

    for (auto _ : state) {
        FileDescriptor listener = listeningSocket(*address);
        BufferedClient client(*address, request);
        const int before = requests;
        // The clock starts once the client has connected and written what its buffer takes, which
        // leaves the socket setup out of the time.
        const auto start = SteadyClock::now();
        server.listen(std::move(listener));
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a request that arrived between listen() and
        // this wait is not missed.
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return requests > before; })) {
            state.SkipWithError("request not decoded");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
        // Released before stopListening(), so that a handler needing the mutex is not blocked
        // meanwhile.
        lock.unlock();
        server.stopListening();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.size()));
    // The samples are running totals of the thread, so only differences between neighbours mean
    // anything and the first sample has none. Totals of 10, 14 and 19 ms give 4 and 5, and the
    // nearest-rank median picks 5.
    if (serverCPU.size() > 1) {
        std::vector<double> perRequest;
        std::vector<double> faultsPerRequest;
        for (std::size_t i = 1; i < serverCPU.size(); ++i) {
            perRequest.push_back(serverCPU[i] - serverCPU[i - 1]);
            faultsPerRequest.push_back(serverFaults[i] - serverFaults[i - 1]);
        }
        state.counters["server_cpu_ms"] = percentile(perRequest, 0.5);
        state.counters["server_faults"] = percentile(faultsPerRequest, 0.5);
    }
}
BENCHMARK(BM_BridgeLargestRequest)->Unit(benchmark::kMillisecond)->UseManualTime();

// Baseline: the same written request read one byte per read() up to the newline, then decoded.
void BM_BridgeLargestRequestOneByteReads(benchmark::State& state) {
    bench::ScratchFolder scratch("tavra-bridge");
    const auto address = BridgeSocket::address(scratch.path());
    const std::string request = largestStatusRequest();
    for (auto _ : state) {
        FileDescriptor listener = listeningSocket(*address);
        BufferedClient client(*address, request);
        const auto start = SteadyClock::now();
        // The client is already waiting in the backlog, so the non-blocking listener yields it at
        // once. The accepted socket does not inherit that mode on Linux, so the reads below block.
        // Declared after the client, it closes first, which ends a writer still sending.
        FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::string line;
        char byte = 0;
        // The newline ends the loop without being stored, so decode() gets 2,097,151 bytes after
        // 2,097,152 read() calls. End of file or an error also stops it, and the size check bounds
        // the line.
        while (line.size() < request.size() && ::read(connection.get(), &byte, 1) == 1 && byte != '\n') {
            line.push_back(byte);
        }
        const auto decoded = BridgeServer::decode(line);
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
        benchmark::DoNotOptimize(decoded);
        if (!decoded) {
            state.SkipWithError("not decoded");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_BridgeLargestRequestOneByteReads)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
