#pragma once

#include <string>
#include <string_view>

namespace orvel {

// Why an HTTP exchange did not complete, in the terms the AI error mapping speaks.
struct HttpError {
    enum class Kind {
        cancelled,
        cannotConnectToHost, // refused, or a local name that reached another machine
        cannotFindHost,
        notConnectedToInternet,
        networkConnectionLost,
        timedOut,
        other,
    };

    Kind kind = Kind::other;
    std::string description; // for the log and for `other`

    friend bool operator==(const HttpError&, const HttpError&) = default;
};

std::string_view rawValue(HttpError::Kind kind);

} // namespace orvel
