#pragma once

#include "OrvelAI/Vocabulary/AIError.h"
#include "OrvelAI/Vocabulary/AIStreamEvent.h"

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace orvel {

namespace detail {
struct AIEventChannelState;
}

// The producer's end of a provider's answer: the provider's own task pushes events into
// it and ends it once. When the consumer drops its end, stopToken() turns to stopped, so
// the producer can cancel its work (an HTTP transfer, a model run).
class AIEventSink {
public:
    AIEventSink(AIEventSink&&) noexcept = default;
    AIEventSink& operator=(AIEventSink&&) = delete;
    // A sink dropped without finish or fail ends the stream as cancelled, so the
    // consumer never waits for ever.
    ~AIEventSink();

    // False once the consumer is gone: the event was dropped and the producer should stop.
    bool yield(AIStreamEvent event);
    // Ends the stream normally. Later calls change nothing.
    void finish();
    // Ends the stream with a failure. Later calls change nothing.
    void fail(AIError error);
    std::stop_token stopToken() const;

private:
    friend struct AIEventChannel;
    explicit AIEventSink(std::shared_ptr<detail::AIEventChannelState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::AIEventChannelState> state_;
};

// The consumer's end. Dropping it requests the producer to stop.
class AIEventStream {
public:
    AIEventStream(AIEventStream&&) noexcept = default;
    AIEventStream& operator=(AIEventStream&&) noexcept;
    ~AIEventStream();

    // Waits for the next event: an event, std::nullopt once the stream has ended normally,
    // or the failure it ended with. `stop` ends the wait with AIError::cancelled.
    std::expected<std::optional<AIStreamEvent>, AIError> next(std::stop_token stop = {});

    // Keeps the producer's thread with this end: dropping the end asks it to stop and
    // waits for it, so the producer never outlives what it works with.
    void adopt(std::jthread producer);

private:
    friend struct AIEventChannel;
    explicit AIEventStream(std::shared_ptr<detail::AIEventChannelState> state) : state_(std::move(state)) {}
    void release();
    std::shared_ptr<detail::AIEventChannelState> state_;
    std::jthread producer_;
};

// A connected pair of ends.
struct AIEventChannel {
    AIEventStream stream;
    AIEventSink sink;

    static AIEventChannel make();
};

} // namespace orvel
