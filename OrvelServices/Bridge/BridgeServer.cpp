#include "OrvelServices/Bridge/BridgeServer.h"

#include "OrvelCore/Base/StrictJSON.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvel {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Bytes taken from a connection in one read.
constexpr std::size_t readChunk = 64 * 1024;
// After accept fails for want of descriptors or memory, the listener rests this long
// instead of waking the thread again at once.
constexpr auto acceptPause = std::chrono::milliseconds(100);
// A read buffer is kept for the next connection, so that a large request does not fault in
// fresh pages each time; one unused this long is let go, so an idle bridge holds no megabytes.
constexpr auto spareBufferKept = std::chrono::seconds(30);

enum class Stage { reading, awaitingReply, writing };

struct Connection {
    FileDescriptor fd;
    Stage stage = Stage::reading;
    SteadyClock::time_point acceptedAt;
    SteadyClock::time_point deadline;
    std::string buffer;  // the request while reading, the reply line while writing
    std::size_t written = 0;
    BridgePeer peer;
};

} // namespace

struct BridgeServer::Impl {
    Impl(RequestHandler handler, Limits chosen)
        : onRequest(std::move(handler)), limits(chosen), wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    // ---- Shared with other threads, under `mutex` ----
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<FileDescriptor> newListener;
    std::uint64_t stopsAsked = 0;
    std::uint64_t stopsDone = 0;
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> replies;
    bool shutdownAsked = false;

    // ---- The server thread's own ----
    const RequestHandler onRequest;
    const Limits limits;
    FileDescriptor wake;
    FileDescriptor listener;
    std::map<std::uint64_t, Connection> connections;
    std::uint64_t nextConnection = 1;
    std::optional<SteadyClock::time_point> acceptPausedUntil;
    // The largest read buffer given back, and when it is let go unless taken again.
    std::string spareBuffer;
    std::optional<SteadyClock::time_point> spareReleasedAt;
    bool shuttingDown = false;
    std::thread thread;

    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake.get(), &one, sizeof one);
    }

    void run();
    void takeCommands();
    void acceptPending();
    // Whether a connection has sent nothing for a while: still reading, no byte received or
    // waiting, open at least limits.silentAfter.
    bool isSilent(const Connection& connection, SteadyClock::time_point now) const;
    // The silent connection accepted first.
    std::optional<std::uint64_t> silentLongest(SteadyClock::time_point now) const;
    // Below the bound, or a silent connection can give way.
    bool canAccept(SteadyClock::time_point now) const;
    // At the bound with none silent: when the first connection may become silent.
    std::optional<SteadyClock::time_point> nextSilence(SteadyClock::time_point now) const;
    void readFrom(std::uint64_t id, Connection& connection);
    void finishReading(std::uint64_t id, Connection& connection, std::size_t requestLength);
    void startWriting(Connection& connection, std::string line);
    // False once the connection is done (written, failed or out of time) and may be closed.
    bool writeTo(Connection& connection);
    void keepBuffer(std::string& buffer);
};

void BridgeServer::Impl::keepBuffer(std::string& buffer) {
    if (buffer.capacity() > spareBuffer.capacity()) {
        spareBuffer = std::move(buffer);
        spareBuffer.clear();
        spareReleasedAt = SteadyClock::now() + spareBufferKept;
    }
    buffer = std::string();
}

void BridgeServer::Impl::takeCommands() {
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> answers;
    bool shutdown = false;
    {
        std::lock_guard lock(mutex);
        if (newListener) {
            listener = std::move(*newListener);
            newListener.reset();
        }
        if (stopsDone != stopsAsked) {
            listener = FileDescriptor();
            stopsDone = stopsAsked;
            changed.notify_all();
        }
        answers.swap(replies);
        shutdown = shutdownAsked;
    }
    for (auto& [id, encoded] : answers) {
        const auto found = connections.find(id);
        if (found == connections.end() || found->second.stage != Stage::awaitingReply) {
            continue;
        }
        if (!encoded) {
            connections.erase(found);
            continue;
        }
        encoded->push_back('\n');
        startWriting(found->second, std::move(*encoded));
        if (!writeTo(found->second)) {
            connections.erase(found);
        }
    }
    if (shutdown && !shuttingDown) {
        shuttingDown = true;
        listener = FileDescriptor();
        for (auto it = connections.begin(); it != connections.end();) {
            Connection& connection = it->second;
            bool done = connection.stage == Stage::reading;
            if (connection.stage == Stage::awaitingReply) {
                // The bridge went before it answered.
                startWriting(connection, "{}\n");
                done = !writeTo(connection);
            }
            it = done ? connections.erase(it) : std::next(it);
        }
    }
}

bool BridgeServer::Impl::isSilent(const Connection& connection, SteadyClock::time_point now) const {
    if (connection.stage != Stage::reading || !connection.buffer.empty() ||
        now - connection.acceptedAt < limits.silentAfter) {
        return false;
    }
    // A request sent but not read yet is not silence: the accept that took this connection may
    // have come just before the poll that would have read it.
    int waiting = 0;
    return ::ioctl(connection.fd.get(), FIONREAD, &waiting) == 0 && waiting == 0;
}

std::optional<std::uint64_t> BridgeServer::Impl::silentLongest(SteadyClock::time_point now) const {
    // Ids grow with each accept, so the first one found is the oldest.
    for (const auto& [id, connection] : connections) {
        if (isSilent(connection, now)) {
            return id;
        }
    }
    return std::nullopt;
}

bool BridgeServer::Impl::canAccept(SteadyClock::time_point now) const {
    return connections.size() < limits.connections || silentLongest(now).has_value();
}

std::optional<SteadyClock::time_point> BridgeServer::Impl::nextSilence(SteadyClock::time_point now) const {
    if (connections.size() < limits.connections) {
        return std::nullopt;
    }
    for (const auto& [id, connection] : connections) {
        const auto silentFrom = connection.acceptedAt + limits.silentAfter;
        if (connection.stage == Stage::reading && connection.buffer.empty() && silentFrom > now) {
            return silentFrom;  // the oldest comes first
        }
    }
    return std::nullopt;
}

void BridgeServer::Impl::acceptPending() {
    while (listener.isOpen()) {
        const auto now = SteadyClock::now();
        // Chosen before the accept, so the connection taken in is never the one that gives way.
        const auto givesWay =
            connections.size() >= limits.connections ? silentLongest(now) : std::optional<std::uint64_t>();
        if (connections.size() >= limits.connections && !givesWay) {
            return;
        }
        FileDescriptor accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!accepted.isOpen()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                acceptPausedUntil = SteadyClock::now() + acceptPause;
            }
            return;  // EAGAIN, or a connection that failed before we took it
        }
        const auto peer = BridgePeer::credentials(accepted.get());
        if (!peer || peer->uid != ::getuid()) {
            continue;  // closed unread
        }
        const auto acceptedAt = SteadyClock::now();
        Connection connection{
            .fd = std::move(accepted),
            .stage = Stage::reading,
            .acceptedAt = acceptedAt,
            .deadline = acceptedAt + limits.readDeadline,
            .buffer = {},
            .written = 0,
            .peer = *peer,
        };
        connection.peer.identify(connection.fd.get());
        if (givesWay) {
            // At the bound, the connection that has sent nothing for longest gives way: clients
            // that only hold connections open cannot keep a request waiting.
            connections.erase(*givesWay);
        }
        connections.emplace(nextConnection++, std::move(connection));
    }
}

void BridgeServer::Impl::readFrom(std::uint64_t id, Connection& connection) {
    std::string& buffer = connection.buffer;
    if (buffer.empty() && spareBuffer.capacity() > buffer.capacity()) {
        buffer.swap(spareBuffer);
        spareReleasedAt.reset();
    }
    for (;;) {
        if (buffer.size() >= limits.requestBytes) {
            keepBuffer(buffer);
            connections.erase(id);  // no newline within the limit
            return;
        }
        const std::size_t before = buffer.size();
        // Take all that is waiting in one read: a large request then grows the buffer once
        // instead of through a series of reallocations.
        int waiting = 0;
        const std::size_t available =
            ::ioctl(connection.fd.get(), FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
        const std::size_t wanted = std::min(std::max(readChunk, available), limits.requestBytes - before);
        ssize_t received = 0;
        // Room for the read without first zeroing it.
        buffer.resize_and_overwrite(before + wanted, [&](char* data, std::size_t) {
            received = ::recv(connection.fd.get(), data + before, wanted, 0);
            return before + static_cast<std::size_t>(std::max<ssize_t>(received, 0));
        });
        if (received > 0) {
            const auto newline = buffer.find('\n', before);
            if (newline != std::string::npos) {
                finishReading(id, connection, newline);
                return;
            }
            continue;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // End of stream or a read error: what has arrived is the request.
        finishReading(id, connection, buffer.size());
        return;
    }
}

void BridgeServer::Impl::finishReading(std::uint64_t id, Connection& connection, std::size_t requestLength) {
    auto body = decode(std::string_view(connection.buffer).substr(0, requestLength));
    keepBuffer(connection.buffer);
    if (!body) {
        connections.erase(id);
        return;
    }
    connection.stage = Stage::awaitingReply;
    onRequest(Request{.connection = id, .body = std::move(*body), .peer = connection.peer});
}

void BridgeServer::Impl::startWriting(Connection& connection, std::string line) {
    connection.buffer = std::move(line);
    connection.written = 0;
    connection.stage = Stage::writing;
    connection.deadline = SteadyClock::now() + limits.writeDeadline;
}

bool BridgeServer::Impl::writeTo(Connection& connection) {
    while (connection.written < connection.buffer.size()) {
        const ssize_t sent = ::send(connection.fd.get(), connection.buffer.data() + connection.written,
                                    connection.buffer.size() - connection.written, MSG_NOSIGNAL);
        if (sent > 0) {
            connection.written += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // Full: wait for room. Anything else (the client has gone): give the reply up.
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return false;
}

void BridgeServer::Impl::run() {
    std::vector<pollfd> polled;
    std::vector<std::uint64_t> polledIDs;
    for (;;) {
        takeCommands();
        if (shuttingDown && connections.empty()) {
            return;
        }

        // Requests whose time is up are taken as what has arrived; replies whose time is up
        // are given up.
        auto now = SteadyClock::now();
        for (auto it = connections.begin(); it != connections.end();) {
            const std::uint64_t id = it->first;
            Connection& connection = it->second;
            ++it;
            if (connection.stage == Stage::awaitingReply || connection.deadline > now) {
                continue;
            }
            if (connection.stage == Stage::reading) {
                finishReading(id, connection, connection.buffer.size());
            } else {
                connections.erase(id);
            }
        }

        polled.clear();
        polledIDs.clear();
        polled.push_back({.fd = wake.get(), .events = POLLIN, .revents = 0});
        if (acceptPausedUntil && *acceptPausedUntil <= now) {
            acceptPausedUntil.reset();
        }
        if (spareReleasedAt && *spareReleasedAt <= now) {
            spareBuffer = std::string();
            spareReleasedAt.reset();
        }
        const bool listening = listener.isOpen() && !acceptPausedUntil && canAccept(now);
        if (listening) {
            polled.push_back({.fd = listener.get(), .events = POLLIN, .revents = 0});
        }
        std::optional<SteadyClock::time_point> nearest = acceptPausedUntil;
        if (listener.isOpen() && !listening && !acceptPausedUntil) {
            nearest = nextSilence(now);
        }
        if (spareReleasedAt) {
            nearest = nearest ? std::min(*nearest, *spareReleasedAt) : *spareReleasedAt;
        }
        for (const auto& [id, connection] : connections) {
            if (connection.stage == Stage::awaitingReply) {
                continue;
            }
            const short events = connection.stage == Stage::reading ? POLLIN : POLLOUT;
            polled.push_back({.fd = connection.fd.get(), .events = events, .revents = 0});
            polledIDs.push_back(id);
            nearest = nearest ? std::min(*nearest, connection.deadline) : connection.deadline;
        }
        int timeout = -1;
        if (nearest) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - SteadyClock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            continue;  // EINTR
        }

        if (polled[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto ignored = ::read(wake.get(), &count, sizeof count);
        }
        const std::size_t first = listening ? 2 : 1;
        for (std::size_t index = first; index < polled.size(); ++index) {
            if (polled[index].revents == 0) {
                continue;
            }
            const std::uint64_t id = polledIDs[index - first];
            const auto found = connections.find(id);
            if (found == connections.end()) {
                continue;
            }
            if (found->second.stage == Stage::reading) {
                readFrom(id, found->second);
            } else if (found->second.stage == Stage::writing && !writeTo(found->second)) {
                connections.erase(found);
            }
        }
        if (listening && polled[1].revents != 0) {
            acceptPending();
        }
    }
}

BridgeServer::BridgeServer(RequestHandler onRequest, Limits limits)
    : impl_(std::make_unique<Impl>(std::move(onRequest), limits)) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

BridgeServer::~BridgeServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->shutdownAsked = true;
    }
    impl_->signal();
    impl_->thread.join();
}

void BridgeServer::listen(FileDescriptor listener) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->newListener = std::move(listener);
    }
    impl_->signal();
}

void BridgeServer::stopListening() {
    std::unique_lock lock(impl_->mutex);
    impl_->newListener.reset();
    const std::uint64_t ticket = ++impl_->stopsAsked;
    impl_->signal();
    impl_->changed.wait(lock, [&] { return impl_->stopsDone >= ticket; });
}

void BridgeServer::reply(std::uint64_t connection, std::optional<std::string> encoded) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->replies.emplace_back(connection, std::move(encoded));
    }
    impl_->signal();
}

std::optional<nlohmann::json> BridgeServer::decode(std::string_view bytes) {
    return StrictJSON::parse(bytes, StrictJSON::TopLevel::object);
}

} // namespace orvel
