#include "BridgeClient/BridgeClient.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/BridgeSocket.h"
#include "OrvelCore/Base/StrictJSON.h"

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orvel {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Milliseconds left until the deadline for poll(), at least 0; rounded up so that a wait never
// ends just before its deadline and leaves a busy loop behind.
int remainingMilliseconds(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds > 60'000'000 ? 60'000'000 : static_cast<int>(milliseconds);
}

// Waits for the socket to be ready for `events` until the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{.fd = fd, .events = events, .revents = 0};
        const int ready = ::poll(&entry, 1, remainingMilliseconds(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// True when the process listening on the socket runs as this user: the data folder may be
// shared or planted, and a reply from another user's process must not be taken for Tavra's.
bool listenerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           length == sizeof credentials && credentials.uid == ::getuid();
}

} // namespace

std::optional<nlohmann::json> BridgeClient::send(const nlohmann::json& request, std::chrono::duration<double> timeout) {
    if (!request.is_object() || !std::isfinite(timeout.count()) || timeout.count() < 0) {
        return std::nullopt;
    }
    // Far beyond any caller's time-out; keeps the deadline arithmetic inside its range.
    const auto bounded = std::chrono::duration<double>(std::min(timeout.count(), 86'400.0 * 365));
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(bounded);

    std::string line;
    try {
        line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    line.push_back('\n');

    // A path too long for the address is refused rather than cut: the cut path may name
    // another socket.
    const auto address = BridgeSocket::address(AppPaths::dataDirectory());
    if (!address) {
        return std::nullopt;
    }

    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) {
        return std::nullopt;
    }
    // A Unix stream connect either completes or fails at once; it waits only while the
    // listener's backlog is full, and the send time-out bounds that wait.
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(bounded);
    timeval limit{.tv_sec = static_cast<time_t>(whole.count() / 1'000'000),
                  .tv_usec = static_cast<suseconds_t>(whole.count() % 1'000'000)};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
        return std::nullopt;
    }
    if (!listenerIsThisUser(socket.fd())) {
        return std::nullopt;
    }

    // The whole request in one call; a short write is not resumed. MSG_NOSIGNAL: a listener
    // that has gone makes this fail with EPIPE instead of ending the process.
    ssize_t written = -1;
    do {
        written = ::send(socket.fd(), line.data(), line.size(), MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (written < 0 || static_cast<std::size_t>(written) != line.size()) {
        return std::nullopt;
    }

    // Gathered until end of stream, a line feed as the last byte, the size limit, an error
    // or the deadline, whichever comes first.
    std::string reply;
    std::vector<char> buffer(chunkSize);
    for (;;) {
        if (!waitFor(socket.fd(), POLLIN, deadline)) {
            break;
        }
        const ssize_t got = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        reply.append(buffer.data(), static_cast<std::size_t>(got));
        if (reply.back() == '\n' || reply.size() > replyLimit) {
            break;
        }
    }
    auto decoded = StrictJSON::parse(reply, StrictJSON::TopLevel::object);
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace orvel
