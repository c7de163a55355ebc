#pragma once

#include "FakeAIServer.h"

#include "OrvelAI/Vocabulary/AIEventChannel.h"
#include "OrvelAI/Vocabulary/AIRequest.h"
#include "OrvelCore/Base/Log.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orvel::test {

struct StreamOutcome {
    std::vector<AIStreamEvent> events;
    std::optional<AIError> error;
};

// Reads a stream to its end; a watchdog ends the wait should the stream never end.
inline StreamOutcome readToEnd(AIEventStream stream) {
    using namespace std::chrono_literals;
    StreamOutcome outcome;
    std::stop_source watchdog;
    std::jthread timer([&watchdog](std::stop_token finished) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, finished, 20s, [] { return false; }) && !finished.stop_requested()) {
            watchdog.request_stop();
        }
    });
    for (;;) {
        auto next = stream.next(watchdog.get_token());
        if (!next) {
            outcome.error = next.error();
            break;
        }
        if (!*next) {
            break;
        }
        outcome.events.push_back(std::move(**next));
    }
    return outcome;
}

// A script that writes each piece as its own flushed chunk.
inline FakeAIServer::Script pieces(std::vector<std::string> texts, std::string contentType = "text/event-stream",
                                   int status = 200) {
    FakeAIServer::Script script;
    script.status = status;
    script.contentType = std::move(contentType);
    for (auto& text : texts) {
        script.pieces.push_back({std::move(text), std::chrono::milliseconds(0)});
    }
    return script;
}

inline AIRequest requestFor(AIAction action, std::string input = "Some text to work on.") {
    return AIRequest{action, std::move(input), std::nullopt, std::nullopt, AIModelTier::fast};
}

// Every log line written while it lives, level first.
class CapturedLog {
public:
    CapturedLog()
        : previous_(setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
              std::lock_guard lock(mutex_);
              lines_.push_back(std::string(rawValue(level)) + " " + std::string(category) + " " + std::string(message));
          })) {}
    ~CapturedLog() { setLogSink(previous_); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

inline std::string describe(const std::optional<AIError>& error) {
    return error ? error->errorDescription("en_US") : "no error";
}

} // namespace orvel::test
