#pragma once

#include "OrvelCore/Base/BridgeSocket.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvel::test {

using namespace std::chrono_literals;

// A scratch data folder named by ORVEL_DATA_DIR for one test.
class DataFolder {
public:
    explicit DataFolder(std::string name = "bridge-client") {
        char pattern[] = "/tmp/tavra-bc-XXXXXX";
        root_ = ::mkdtemp(pattern);
        path_ = root_ / name;
        std::filesystem::create_directories(path_);
        env_.emplace("ORVEL_DATA_DIR", path_.string());
    }
    ~DataFolder() {
        env_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path root_;
    std::filesystem::path path_;
    std::optional<ScopedEnv> env_;
};

inline int bindAt(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    EXPECT_LT(text.size(), sizeof address.sun_path);
    text.copy(address.sun_path, text.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << text;
    return fd;
}

// What the test's server does with the one connection it accepts.
struct Behaviour {
    std::string reply;       // written in one piece after the request line has come
    bool close = true;       // false: stays silent and open until the test ends
    bool readRequest = true; // false: closes at once without reading
};

// Listens on a socket path and serves every connection, one after another, on its own thread.
class FakeTavra {
public:
    FakeTavra(const std::filesystem::path& socketPath, Behaviour behaviour) : behaviour_(std::move(behaviour)) {
        listener_ = bindAt(socketPath);
        EXPECT_EQ(::listen(listener_, 8), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeTavra() {
        done_ = true;
        thread_.join();
        ::close(listener_);
    }
    // The request lines that have arrived, in order. A request is recorded before its reply
    // is written, so once a client has its reply, its request is here.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve() {
        while (!done_) {
            pollfd entry{.fd = listener_, .events = POLLIN, .revents = 0};
            if (::poll(&entry, 1, 20) <= 0) {
                continue;
            }
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                answer(connection);
                ::close(connection);
            }
        }
    }

    void answer(int connection) {
        if (!behaviour_.readRequest) {
            return;
        }
        std::string request;
        char byte = 0;
        while (::recv(connection, &byte, 1, 0) == 1) {
            request.push_back(byte);
            if (byte == '\n') {
                break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            received_.push_back(request);
        }
        std::size_t sent = 0;
        while (sent < behaviour_.reply.size()) {
            const ssize_t n =
                ::send(connection, behaviour_.reply.data() + sent, behaviour_.reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        while (!behaviour_.close && !done_) {
            std::this_thread::sleep_for(5ms);
        }
    }

    Behaviour behaviour_;
    int listener_ = -1;
    std::atomic<bool> done_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

inline std::filesystem::path socketIn(const DataFolder& folder) {
    return folder.path() / BridgeSocket::fileName;
}

} // namespace orvel::test
