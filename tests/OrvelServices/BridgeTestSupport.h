#pragma once

#include "EventLoop.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/StoreTestSupport.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "support/ScopedEnv.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <linux/sockios.h>

namespace orvel::test {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A client socket connected to a path; -1 when the connection failed.
inline int connectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd < 0 || text.size() >= sizeof address.sun_path) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    text.copy(address.sun_path, text.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client socket connected to a path, waiting at most `patience` while the listen queue is
// full; -1 when it could not connect by then.
inline int connectWithin(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || text.size() >= sizeof address.sun_path) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    text.copy(address.sun_path, text.size());
    // A Unix socket's connect waits for room in the queue at most its send time-out.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience);
    const timeval limit{.tv_sec = seconds.count(),
                        .tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(patience - seconds).count()};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed a client's connection (end of stream or a reset waiting).
inline bool closedByServer(int fd) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Bytes a client has written that the other end has not read yet (0 also before any write).
inline int unreadBytes(int fd) {
    int pending = -1;
    return ::ioctl(fd, SIOCOUTQ, &pending) == 0 ? pending : -1;
}

// What a scripted client sends: each part after its pause (during which it watches for the
// server closing), then optionally the end of its writing side.
struct Script {
    struct Part {
        std::string bytes;
        std::chrono::milliseconds pauseBefore{0};
    };
    std::vector<Part> parts;
    bool shutDownWriting = false;
    bool readReply = true;  // false: never reads; the connection stays open until the client goes
};

inline Script line(std::string text) {
    return Script{.parts = {{std::move(text) + "\n", 0ms}}, .shutDownWriting = false, .readReply = true};
}

// How a connection ended for the client.
struct Outcome {
    bool connected = false;
    std::string received;
    bool closed = false;  // end of stream or a reset, within the client's patience
    int error = 0;        // errno of the read that ended it, 0 for a clean end of stream
    std::chrono::milliseconds closedAfter{0};  // from connect
};

// One client on a thread of its own, so the test's main thread can run the event loop.
class RawClient {
public:
    static constexpr auto patience = 6s;

    RawClient(const std::filesystem::path& socket, Script script) {
        fd_ = connectTo(socket);
        outcome_.connected = fd_ >= 0;
        if (fd_ < 0) {
            done_ = true;
            return;
        }
        thread_ = std::thread([this, script = std::move(script)] { run(script); });
    }
    ~RawClient() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool done() const { return done_; }
    int fd() const { return fd_; }
    // Every byte of the script was sent and the server has read it.
    bool delivered() const { return sent_ && unreadBytes(fd_) == 0; }
    // Runs the event loop until the client has finished.
    const Outcome& finish() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return done(); }, static_cast<int>(std::chrono::milliseconds(patience + 2s).count()))) << "client did not finish";
        if (thread_.joinable()) {
            thread_.join();
        }
        return outcome_;
    }

private:
    void run(const Script& script) {
        const auto connectedAt = SteadyClock::now();
        bool serverClosed = false;
        for (const auto& part : script.parts) {
            if (part.pauseBefore > 0ms) {
                pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
                if (::poll(&entry, 1, static_cast<int>(part.pauseBefore.count())) > 0) {
                    serverClosed = true;
                    break;
                }
            }
            std::size_t sent = 0;
            while (sent < part.bytes.size()) {
                const ssize_t n = ::send(fd_, part.bytes.data() + sent, part.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    serverClosed = true;
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            if (serverClosed) {
                break;
            }
        }
        if (script.shutDownWriting) {
            ::shutdown(fd_, SHUT_WR);
        }
        sent_ = true;
        if (script.readReply) {
            const auto deadline = connectedAt + patience;
            char buffer[65536];
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
                pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
                if (left <= 0ms || ::poll(&entry, 1, static_cast<int>(left.count())) == 0) {
                    break;
                }
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n > 0) {
                    outcome_.received.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                outcome_.closed = true;
                outcome_.error = n < 0 ? errno : 0;
                outcome_.closedAfter =
                    std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - connectedAt);
                break;
            }
        }
        done_ = true;
    }

    int fd_ = -1;
    std::thread thread_;
    Outcome outcome_;
    std::atomic<bool> sent_{false};
    std::atomic<bool> done_{false};
};

// A bridge over temporary data, config and home folders, with the settings of that config
// folder and no browsers.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "home");
        defaults = std::make_unique<UserDefaults>();
        preferences = std::make_unique<Preferences>(*defaults);
        bridge = makeBridge();
    }
    void TearDown() override {
        bridge.reset();
        preferences.reset();
        defaults.reset();
    }

    std::unique_ptr<BrowserBridge> makeBridge() {
        NativeHostManifests::Settings settings{
            .configHome = root / "config",
            .home = root / "home",
            .hostProgram = "/opt/tavra/tavra-nmhost",
            .extraOrigins = {},
            .firefoxExtensionIDs = {},
        };
        return std::make_unique<BrowserBridge>(*preferences, settings);
    }

    std::filesystem::path socketPath() const { return root / "data" / "bridge.sock"; }

    // One request line and everything that comes back, with the event loop running.
    Outcome exchange(Script script) {
        RawClient client(socketPath(), std::move(script));
        return client.finish();
    }

    TempFolder root;
    ScopedEnv dataDir{"ORVEL_DATA_DIR", (root / "data").string()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", (root / "config").string()};
    ScopedEnv home{"HOME", (root / "home").string()};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<BrowserBridge> bridge;
};

} // namespace orvel::test
