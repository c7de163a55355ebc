#pragma once

#include <chrono>
#include <functional>

struct sockaddr;

namespace orvel {

// Bounds and address rule of the link job's requests, each a named value so tests can shrink
// the times and say which loopback ports stand for the public internet.
struct LinkFetchSettings {
    // An idle time-out alone lets a server that drips a byte every few seconds hold the one
    // worker for ever; the whole request is bounded too.
    std::chrono::milliseconds connectTimeout{6000};
    std::chrono::milliseconds idleTimeout{6000};
    std::chrono::milliseconds requestTimeout{20000};
    // Whether an address counts as the public internet; empty means isPublicAddress().
    std::function<bool(const sockaddr&)> isPublicAddress;
};

} // namespace orvel
