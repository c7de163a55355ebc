#pragma once

#include "OrvelAI/Http/HttpRequest.h"
#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Providers/AIFailure.h"
#include "OrvelAI/Providers/StreamFrame.h"
#include "OrvelAI/Streaming/StreamDecoder.h"
#include "OrvelAI/Vocabulary/AIProvider.h"

#include <expected>
#include <memory>
#include <stop_token>

namespace orvel {

// An AI provider that streams its answer over HTTP. A provider supplies how to build its
// request, how to decode the answer's lines and how to read a failed answer; the stream
// itself (input check, sending, line splitting, the single done event, error mapping,
// logging) is the same for all. Providers are made with std::make_shared: a stream keeps
// its provider alive.
class HTTPStreamingProvider : public AIProvider, public std::enable_shared_from_this<HTTPStreamingProvider> {
public:
    virtual const HttpSession& session() const = 0;
    // May block (a key read, a model listing); `stop` is the stream's stop request.
    virtual std::expected<HttpRequest, AIFailure> makeRequest(const AIRequest& request, std::stop_token stop) const = 0;
    virtual std::unique_ptr<StreamDecoder> makeDecoder() const = 0;
    // A non-2xx answer and at most StreamFrame::maximumErrorBodyBytes of its body.
    virtual AIError httpFailure(int status, ByteView body) const { return StreamFrame::mapHTTPFailure(status, body, id()); }

    AIEventStream stream(const AIRequest& request) override { return makeStream(request); }

    // Starts the stream's thread and returns at once.
    AIEventStream makeStream(const AIRequest& request);
    // The thread's body: it always ends the sink, normally or with one mapped AIError.
    void runStream(const AIRequest& request, AIEventSink& sink) const;
    // Sends one request and passes the decoded events on.
    std::expected<void, AIFailure> sendAndDecode(HttpRequest request, AIEventSink& sink) const;
};

} // namespace orvel
