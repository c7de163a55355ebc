#pragma once

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelServices/Bridge/BridgePeer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// The connections of the bridge socket, served on one thread of their own.
//
// Each connection carries one request line and one reply line. Connections are read side by
// side, not one after another, and each has one deadline from its accept to the end of its
// request, so a client that sends slowly holds up nobody else and itself for at most that
// long. A bound on open connections keeps memory and descriptors in check without letting idle
// clients keep a request out. A reply is written without blocking, resumed where a partial
// write stopped, and given up when the client has not taken all of it by its own deadline.
// Peers of another user are closed before a byte is read.
class BridgeServer {
public:
    struct Limits {
        // Gathered without meeting a newline: the request is given up.
        std::size_t requestBytes = 2'097'152;
        // From accept to the end of the request.
        std::chrono::milliseconds readDeadline{2000};
        // For the whole reply.
        std::chrono::milliseconds writeDeadline{2000};
        // Connections open at once. At the bound, a new one takes the place of the connection
        // that has sent nothing for longest; while none has, more wait in the listen backlog.
        std::size_t connections = 64;
        // A connection is silent, and may give way at the bound, only once it has been open this
        // long with not a byte received or waiting: a client between its connect and its write,
        // or one whose request is not read yet, keeps its place.
        std::chrono::milliseconds silentAfter{250};
    };

    struct Request {
        std::uint64_t connection = 0;
        nlohmann::json body;  // always an object
        BridgePeer peer;
    };
    // Called on the server's thread; every request must be answered with reply().
    using RequestHandler = std::function<void(Request)>;

    explicit BridgeServer(RequestHandler onRequest, Limits limits);
    explicit BridgeServer(RequestHandler onRequest) : BridgeServer(std::move(onRequest), Limits{}) {}
    // Connections still reading are closed; those waiting for their reply are answered "{}";
    // replies already being written get the rest of their deadline. Returns once all are closed.
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Accepts connections on a listening socket from now on, in place of any earlier one.
    void listen(FileDescriptor listener);
    // Closes the listening socket before it returns. Accepted connections carry on.
    void stopListening();
    // Any thread. Writes the reply line (a newline is added) and closes the connection; with
    // nothing, closes it without a reply. A connection that is already closed is ignored.
    void reply(std::uint64_t connection, std::optional<std::string> encoded);

    // The request of one line's bytes: a JSON object by the strict reader, or nothing.
    static std::optional<nlohmann::json> decode(std::string_view bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvel
