#pragma once

#include "OrvelAI/Http/HttpError.h"
#include "OrvelAI/Http/HttpRequest.h"
#include "OrvelCore/Base/Bytes.h"

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

namespace orvel {

// The HTTP client the AI parts share (libcurl). Transfers share DNS answers, TLS sessions
// and open connections. Only http and https are spoken, certificates are always checked,
// redirects are never followed (a 3xx is an answer like any other), and a stop request
// ends a transfer within about 100 ms. Any thread may send; each send blocks its thread.
class HttpSession {
public:
    // Called with the status and each block of the body as it arrives; false stops the
    // transfer there, which is no failure.
    using OnBody = std::function<bool(int status, ByteView block)>;

    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The status of the answer (also when `onBody` stopped it early), or why there is none.
    std::expected<int, HttpError> send(const HttpRequest& request, const OnBody& onBody,
                                       std::stop_token stop = {}) const;

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

} // namespace orvel
