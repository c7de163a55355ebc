/*
 * Drives a provider's stream against a local fake server and checks what comes out. A test scripts
 * the server's answer for a path, a function given by the caller starts the stream, and readToEnd
 * gathers the events and the final error into one outcome to compare. The expect helpers follow
 * that order because the script has to be in place before the stream sends its request. Smaller
 * helpers build requests and key stores, and one records log lines by taking over the log sink for
 * its lifetime.
 */
#pragma once

#include "FakeAIServer.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Providers/StreamFrame.h"
#include "OrvelAI/Vocabulary/AIEventChannel.h"
#include "OrvelAI/Vocabulary/AIRequest.h"
#include "OrvelCore/Base/Log.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orvel::test {

// Events that arrived before a failure are kept beside the error, so a test can check both. No
// error means the stream ended normally.
struct StreamOutcome {
    std::vector<AIStreamEvent> events;
    std::optional<AIError> error;
};

// Reads a stream to its end; a watchdog ends the wait should the stream never end.
inline StreamOutcome readToEnd(AIEventStream stream) {
    using namespace std::chrono_literals;
    StreamOutcome outcome;
    std::stop_source watchdog;
    // Declared after the stop source it refers to, so it is destroyed first: on return its
    // destructor requests a stop and joins the thread while the source still exists. That request
    // also wakes the wait, so a quick stream doesn't cost the full 20 seconds.
    std::jthread timer([&watchdog](std::stop_token finished) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is constantly false, so wait_for returns false on a timeout and on a stop
        // request alike. The second condition tells them apart, and the stream is stopped on a
        // timeout alone.
        if (!wake.wait_for(lock, finished, 20s, [] { return false; }) && !finished.stop_requested()) {
            watchdog.request_stop();
        }
    });
    for (;;) {
        // The result has two layers: an outer error is a failure, an empty inner optional is the
        // normal end, and otherwise an event is inside.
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
inline FakeAIServer::Script pieces(std::vector<std::string> texts,
                                   std::string contentType = "text/event-stream", int status = 200) {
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
    // setLogSink hands back the sink it replaces. Members are initialised in declaration order, so
    // the mutex and the lines exist before the new sink can be called; previous_ has to stay
    // declared last.
    CapturedLog()
        : previous_(setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
              std::lock_guard lock(mutex_);
              lines_.push_back(std::string(rawValue(level)) + " " + std::string(category) + " " +
                               std::string(message));
          })) {}
    // The installed sink holds a pointer to this object, so the earlier one goes back before the
    // members are destroyed. Nested captures have to end in reverse order, or a sink of a dead
    // object would be restored.
    ~CapturedLog() { setLogSink(previous_); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Returns a copy taken under the lock, since another thread may be logging meanwhile.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

// The locale is fixed so that failure messages read the same on every machine.
inline std::string describe(const std::optional<AIError>& error) {
    return error ? error->errorDescription("en_US") : "no error";
}

// A key store holding one provider's key, or none.
inline std::shared_ptr<InMemoryAIKeyStore> keysWith(const std::optional<std::string>& key, AIProviderID id) {
    auto keys = std::make_shared<InMemoryAIKeyStore>();
    if (key) {
        (void)keys->setAPIKey(*key, id);
    }
    return keys;
}

// Starts one stream of the provider under test.
using StartStream = std::function<AIEventStream()>;

// A server script, as pieces, and what the stream makes of it.
struct StreamCase {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<AIStreamEvent> events;
    std::optional<AIError> error;
};

inline void expectStreamCases(FakeAIServer& server, const std::string& path, const std::string& contentType,
                              std::span<const StreamCase> cases, const StartStream& start) {
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(path, pieces(c.pieces, contentType));
        const auto outcome = readToEnd(start());
        EXPECT_EQ(outcome.events, c.events);
        EXPECT_EQ(outcome.error, c.error) << describe(outcome.error);
    }
}

// A failed answer and the error it ends the stream with.
struct FailureCase {
    int status;
    std::string body;
    std::string contentType;
    AIError error;
};

inline void expectHttpFailures(FakeAIServer& server, const std::string& path,
                               std::span<const FailureCase> cases, const StartStream& start) {
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 80));
        server.script(path, pieces({c.body}, c.contentType, c.status));
        const auto outcome = readToEnd(start());
        // An error body must not reach the caller as answer text, so no event may come before the
        // error.
        EXPECT_TRUE(outcome.events.empty());
        EXPECT_EQ(outcome.error, c.error) << describe(outcome.error);
    }
}

// A server that never stops sending `piece`: the answer ends at the cap, with nearly all
// of the capped text delivered first.
inline void expectAnswerCap(FakeAIServer& server, const std::string& path, const std::string& contentType,
                            std::string piece, std::size_t pieceText, const StartStream& start,
                            std::string_view title) {
    FakeAIServer::Script endless = pieces({std::move(piece)}, contentType);
    endless.endless = true;
    server.script(path, endless);
    const auto outcome = readToEnd(start());
    EXPECT_EQ(outcome.error,
              AIError::provider(std::string(title) + " sent a longer answer than Tavra accepts."));
    std::size_t received = 0;
    for (const auto& event : outcome.events) {
        received += event.text.size();
    }
    EXPECT_LE(received, StreamFrame::maximumAnswerBytes);
    // The cap may cost less than one piece of text. With a cap of 100 bytes and 30 in each piece,
    // three whole pieces give 90, which is within the cap and above 70; a total of 60 would mean
    // that text which still fitted was held back.
    EXPECT_GT(received, StreamFrame::maximumAnswerBytes - pieceText);
}

// A 307 from `path` to a second server: the second server never sees a request.
inline void expectRedirectNotFollowed(FakeAIServer& server, const std::string& path,
                                      const std::string& answer, const StartStream& start,
                                      const AIError& expected) {
    // Scripted with an answer on the same path, so that a client which did follow the redirect
    // would find something to read there.
    FakeAIServer elsewhere;
    elsewhere.script(path, pieces({answer}));
    FakeAIServer::Script redirect = pieces({""}, "text/plain", 307);
    redirect.headers["Location"] = elsewhere.baseURL(path);
    server.script(path, redirect);
    EXPECT_EQ(readToEnd(start()).error, expected);
    EXPECT_TRUE(elsewhere.recorded().empty());
}

} // namespace orvel::test
