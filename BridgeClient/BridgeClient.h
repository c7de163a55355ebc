#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace orvel {

// The companion programs' end of the bridge socket: one request, one reply, one connection.
// A caller learns only whether a reply came, never why none did.
class BridgeClient {
public:
    // Gathering stops once the reply passes this many bytes.
    static constexpr std::size_t replyLimit = 4'194'304;
    static constexpr std::size_t chunkSize = 65'536;

    // Sends the request (an object, written as one compact line) to the Tavra of this user
    // whose data folder the environment names, and returns its reply object. Nothing when
    // no Tavra listens there, the socket's path does not fit an address, the listener belongs
    // to another user, the exchange fails, the time-out runs out or the reply is not a JSON
    // object. Blocks for at most `timeout` in all; never prints, never raises SIGPIPE.
    static std::optional<nlohmann::json> send(const nlohmann::json& request, std::chrono::duration<double> timeout);
};

} // namespace orvel
