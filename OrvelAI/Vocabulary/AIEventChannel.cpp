/*
 * Passes events from a producer to a consumer through a queue that both ends share. The sink
 * appends and wakes the stream, next drains the queue before it reports the end, and the stop
 * source tells the producer that the consumer has gone. The first finish or fail decides how the
 * stream ends.
 */
#include "OrvelAI/Vocabulary/AIEventChannel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace orvel {
namespace detail {

// mutex guards events, ended and failure; stop synchronizes itself and is used without the lock.
// changed is a condition_variable_any because the plain condition_variable can't wait with a
// stop_token.
struct AIEventChannelState {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<AIStreamEvent> events;
    bool ended = false;
    std::optional<AIError> failure;
    std::stop_source stop;
};

} // namespace detail

AIEventChannel AIEventChannel::make() {
    auto state = std::make_shared<detail::AIEventChannelState>();
    return AIEventChannel{AIEventStream(state), AIEventSink(state)};
}

AIEventSink::~AIEventSink() {
    if (state_) {
        // After finish or an earlier fail this changes nothing, so a normal end stays normal.
        fail(AIError::cancelled());
    }
}

bool AIEventSink::yield(AIStreamEvent event) {
    if (!state_ || state_->stop.stop_requested()) {
        return false;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->ended) {
            return false;
        }
        state_->events.push_back(std::move(event));
    }
    state_->changed.notify_all();
    return true;
}

void AIEventSink::finish() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->ended = true;
    }
    state_->changed.notify_all();
}

void AIEventSink::fail(AIError error) {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->ended) {
            state_->ended = true;
            state_->failure = std::move(error);
        }
    }
    state_->changed.notify_all();
}

std::stop_token AIEventSink::stopToken() const { return state_ ? state_->stop.get_token() : std::stop_token(); }

AIEventStream& AIEventStream::operator=(AIEventStream&& other) noexcept {
    if (this != &other) {
        // Stops and joins the old producer while state_ still points to its channel. Moving state_
        // first would leave the old sink without its stop request, and the join could then wait
        // for ever.
        release();
        state_ = std::move(other.state_);
        producer_ = std::move(other.producer_);
    }
    return *this;
}

void AIEventStream::adopt(std::jthread producer) { producer_ = std::move(producer); }

AIEventStream::~AIEventStream() { release(); }

void AIEventStream::release() {
    if (state_) {
        // Both stop requests go out before the join, as the producer may watch the sink's token or
        // its thread's own.
        state_->stop.request_stop();
        state_.reset();
    }
    if (producer_.joinable()) {
        producer_.request_stop();
        producer_.join();
    }
}

std::expected<std::optional<AIStreamEvent>, AIError> AIEventStream::next(std::stop_token stop) {
    if (!state_) {
        return std::optional<AIStreamEvent>();
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, stop, [&] { return !state_->events.empty() || state_->ended; });
    // Events already delivered come before the end, even a failing one.
    if (!state_->events.empty()) {
        AIStreamEvent event = std::move(state_->events.front());
        state_->events.pop_front();
        return std::optional(std::move(event));
    }
    if (state_->ended) {
        if (state_->failure) {
            return std::unexpected(*state_->failure);
        }
        return std::optional<AIStreamEvent>();
    }
    // Reached just when stop ended the wait with nothing queued; the channel stays open, so a
    // later call can go on reading.
    return std::unexpected(AIError::cancelled());
}

} // namespace orvel
