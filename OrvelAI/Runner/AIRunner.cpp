/*
 * Drives one provider stream to its end, passing each raw piece to the callback while collecting
 * the whole text, which is cleaned only once the stream is over. Failures leave through one lambda
 * that maps them to an AIError.
 */
#include "OrvelAI/Runner/AIRunner.h"

#include "OrvelAI/Prompts/PromptLibrary.h"
#include "OrvelAI/Providers/StreamFrame.h"

namespace orvel {

std::expected<AIRunResult, AIError> AIRunner::run(const AIRequest& request, AIProvider& provider,
                                                  const OnDelta& onDelta, std::stop_token stop) const {
    const AIProviderID id = provider.id();
    const auto failed = [id](const AIFailure& failure) {
        return std::unexpected(StreamFrame::mapAIError(failure, id));
    };
    std::string text;
    AIUsage usage;
    AIEventStream stream = provider.stream(request);
    for (;;) {
        if (stop.stop_requested()) {
            return failed(AIError::cancelled());
        }
        auto next = stream.next(stop);
        if (!next) {
            return failed(next.error());
        }
        // A successful but empty result marks the end of the stream.
        if (!*next) {
            break;
        }
        // A stop that came during the wait drops the event just received, so its text doesn't
        // reach onDelta.
        if (stop.stop_requested()) {
            return failed(AIError::cancelled());
        }
        AIStreamEvent& event = **next;
        switch (event.kind) {
        case AIStreamEvent::Kind::delta:
            text += event.text;
            if (onDelta) {
                onDelta(event.text);
            }
            break;
        // This break leaves only the switch; reading goes on until the stream itself ends. Without
        // a done event the usage keeps its initial value.
        case AIStreamEvent::Kind::done: usage = event.usage; break;
        }
    }
    if (stop.stop_requested()) {
        return failed(AIError::cancelled());
    }
    // The provider fenced the clip with this tag; the answer may echo it.
    std::string cleaned = PromptLibrary::clean(text, request.action, PromptLibrary::fenceFor(request.input));
    if (cleaned.empty()) {
        return failed(AIError::provider(std::string(title(id)) + " returned an empty response."));
    }
    return AIRunResult{std::move(cleaned), usage};
}

} // namespace orvel
