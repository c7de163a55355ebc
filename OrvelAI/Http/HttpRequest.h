#pragma once

#include "OrvelCore/Base/Url.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace orvel {

// One HTTP request as the AI providers build it.
struct HttpRequest {
    // How the time-out counts: a stream may run long while bytes keep coming, a small GET may not.
    enum class Timeout {
        idle,  // connecting, and any stretch without a byte received
        total, // the whole exchange
    };

    Url url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order
    std::string body;
    std::chrono::milliseconds timeout{60'000};
    Timeout timeoutKind = Timeout::idle;
    // Set for a request to a name that stands for this machine: the connection must then
    // really reach a loopback address.
    bool loopbackOnly = false;
};

} // namespace orvel
