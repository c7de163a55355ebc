#pragma once

#include "OrvelAI/Streaming/SSEEvent.h"
#include "OrvelAI/Streaming/SSEParser.h"
#include "OrvelAI/Streaming/StreamDecoder.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"

#include <functional>

namespace orvel {

// A Server-Sent Events answer: each whole event goes to the provider's handler, which
// decides what is text, what ends the answer and what is an error. An over-long line or
// event fails with the provider's "Unexpected response" sentence.
class SSEStreamDecoder final : public StreamDecoder {
public:
    using Handler = std::function<Result(const SSEEvent&)>;

    SSEStreamDecoder(AIProviderID provider, Handler handle) : provider_(provider), handle_(std::move(handle)) {}

    Result feed(std::string_view line) override;
    Result finish() override;

private:
    AIProviderID provider_;
    Handler handle_;
    SSEParser parser_;
};

} // namespace orvel
