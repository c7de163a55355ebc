/*
 * Runs one request on a thread of its own and feeds a sink with text deltas and one done event, or
 * ends it with one error. makeStream starts the thread, runStream checks the input, builds the
 * request and ends the sink, and sendAndDecode sends it and cuts the body into lines for the
 * provider's decoder. The callbacks inside sendAndDecode share failure and done: they return false
 * to stop reading, and these two variables tell afterwards why.
 */
#include "OrvelAI/Providers/HTTPStreamingProvider.h"

#include "OrvelAI/Streaming/LineSplitter.h"
#include "OrvelCore/Base/Log.h"

#include <chrono>

namespace orvel {
namespace {

const Logger log("ai");

// "1s 234ms", "87ms": whole units, zero units left out.
std::string durationText(std::chrono::steady_clock::duration elapsed) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const auto seconds = milliseconds / 1000;
    const auto rest = milliseconds % 1000;
    // Below one second the milliseconds are printed even when they are zero, so the text is never
    // empty: 0 ms reads "0ms", 2000 ms reads "2s".
    if (seconds == 0) {
        return fmt::format("{}ms", rest);
    }
    return rest == 0 ? fmt::format("{}s", seconds) : fmt::format("{}s {}ms", seconds, rest);
}

} // namespace

AIEventStream HTTPStreamingProvider::makeStream(const AIRequest& request) {
    auto channel = AIEventChannel::make();
    // The thread holds its own copy of the request and a shared pointer to the provider, so
    // neither depends on the caller. shared_from_this throws if no shared_ptr owns the provider.
    std::jthread worker([self = shared_from_this(), request, sink = std::move(channel.sink)]() mutable {
        self->runStream(request, sink);
    });
    // The thread must be handed over before this function returns: the destructor of a joinable
    // local jthread would request a stop and wait for the thread here.
    channel.stream.adopt(std::move(worker));
    return std::move(channel.stream);
}

void HTTPStreamingProvider::runStream(const AIRequest& request, AIEventSink& sink) const {
    // Each use returns right after it, so the sink is not failed twice and finish() is reached on
    // success alone. A cancellation reaches the sink too but is not logged as an error.
    const auto fail = [&](const AIFailure& failure) {
        const AIError error = StreamFrame::mapAIError(failure, id());
        if (error.kind() != AIError::Kind::cancelled) {
            log.error("{} failed: {}", rawValue(id()), Private{error.errorDescription()});
        }
        sink.fail(error);
    };
    if (auto valid = StreamFrame::validateInput(request, id()); !valid) {
        return fail(valid.error());
    }
    auto built = makeRequest(request, sink.stopToken());
    if (!built) {
        return fail(built.error());
    }
    if (auto sent = sendAndDecode(std::move(*built), sink); !sent) {
        return fail(sent.error());
    }
    sink.finish();
}

std::expected<void, AIFailure> HTTPStreamingProvider::sendAndDecode(HttpRequest request, AIEventSink& sink) const {
    // Runs on the finished request, headers included, and a refusal returns before anything is
    // sent.
    if (auto guarded = StreamFrame::guardSecrets(request, id()); !guarded) {
        return std::unexpected(guarded.error());
    }
    const auto start = std::chrono::steady_clock::now();
    const std::stop_token stop = sink.stopToken();

    std::unique_ptr<StreamDecoder> decoder;
    LineSplitter splitter;
    Bytes errorBody;
    bool done = false;
    bool loggedStatus = false;
    std::size_t answerBytes = 0;
    // Set before a callback returns false, since that result alone does not tell an error from a
    // normal done.
    std::optional<AIFailure> failure;

    const auto logStatus = [&](int status) {
        if (!loggedStatus) {
            loggedStatus = true;
            log.info("{} HTTP {}", rawValue(id()), status);
        }
    };
    // Passes events on until a done; false once the stream must stop reading.
    const auto deliver = [&](std::expected<std::vector<AIStreamEvent>, AIError> events) {
        if (!events) {
            failure = events.error();
            return false;
        }
        for (AIStreamEvent& event : *events) {
            if (event.kind == AIStreamEvent::Kind::delta) {
                // Counts bytes over the whole stream. The check precedes the yield, so the delta
                // that crosses the limit is not passed on.
                answerBytes += event.text.size();
                if (answerBytes > StreamFrame::maximumAnswerBytes) {
                    failure = AIError::provider(std::string(title(id())) + " sent a longer answer than Tavra accepts.");
                    return false;
                }
            }
            // Read now, because the event is moved into the sink on the next line.
            const bool isDone = event.kind == AIStreamEvent::Kind::done;
            if (!sink.yield(std::move(event))) {
                failure = AIError::cancelled();
                return false;
            }
            if (isDone) {
                done = true;
                return false;
            }
        }
        return true;
    };
    const auto onLine = [&](std::string_view line) {
        if (stop.stop_requested()) {
            failure = AIError::cancelled();
            return false;
        }
        return deliver(decoder->feed(line));
    };

    auto status = session().send(
        request,
        [&](int code, ByteView block) {
            logStatus(code);
            if (code < 200 || code > 299) {
                // errorBody never grows past the limit, so this unsigned subtraction cannot wrap.
                // With a limit of 100 and 90 bytes held, a block of 30 adds 10 and reading stops.
                const std::size_t room = StreamFrame::maximumErrorBodyBytes - errorBody.size();
                const std::size_t taken = std::min(room, block.size());
                errorBody.insert(errorBody.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(taken));
                return errorBody.size() < StreamFrame::maximumErrorBodyBytes;
            }
            if (!decoder) {
                decoder = makeDecoder();
            }
            auto pushed = splitter.push(block, onLine);
            if (!pushed) {
                failure = AIError::unexpectedResponse(id());
                return false;
            }
            return !failure && !done;
        },
        stop);

    // Checked before the result of send, so that the recorded cause wins over whatever send
    // reports for a read that was stopped early.
    if (failure) {
        return std::unexpected(*failure);
    }
    if (!status) {
        return std::unexpected(status.error());
    }
    if (*status == 0) {
        return std::unexpected(AIError::unexpectedResponse(id()));
    }
    logStatus(*status);
    if (*status < 200 || *status > 299) {
        return std::unexpected(httpFailure(*status, errorBody));
    }
    // The body ended without a done event. The last line may lack a line break, so it is decoded
    // first, then the decoder is flushed, and if neither brought a done, one is sent here. The
    // tests for failure are needed because a false result can also mean that done was reached.
    if (!done) {
        if (!decoder) {
            decoder = makeDecoder();
        }
        if (const auto last = splitter.finish(); last && !onLine(*last) && failure) {
            return std::unexpected(*failure);
        }
        if (!done && !deliver(decoder->finish()) && failure) {
            return std::unexpected(*failure);
        }
        if (!done && !sink.yield(AIStreamEvent::done())) {
            return std::unexpected(AIError::cancelled());
        }
    }
    log.info("{} finished in {}", rawValue(id()), durationText(std::chrono::steady_clock::now() - start));
    return {};
}

} // namespace orvel
