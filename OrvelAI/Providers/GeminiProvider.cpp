/*
 * Builds a streaming generation request and turns the server's events into text deltas, a done
 * event or one error. makeRequest gets the key, then assembles URL, headers and body; makeDecoder
 * hands handleEvent to the SSE decoder as its callback. handleEvent is static and keeps nothing
 * between chunks, so a chunk is judged by its own content. It checks the shape of what it reads
 * first and then reports in a fixed order: an error object, a block reason, and last the
 * candidate's text and finish reason.
 */
#include "OrvelAI/Providers/GeminiProvider.h"

#include "OrvelAI/Prompts/PromptLibrary.h"
#include "OrvelAI/Providers/JSONMembers.h"
#include "OrvelAI/Providers/KeyAndModel.h"
#include "OrvelAI/Providers/StreamErrorEnvelope.h"
#include "OrvelAI/Streaming/SSEStreamDecoder.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvel {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using JSONMembers::Type;

constexpr std::chrono::milliseconds requestTimeout = 60s;
constexpr std::string_view modelPrefix = "models/";

// "SAFETY" reads "safety", "PROHIBITED_CONTENT" reads "prohibited content".
std::string displayForm(std::string_view reason) {
    std::string text = Text::lowercased(reason);
    std::ranges::replace(text, '_', ' ');
    return text;
}

// The text joined from the candidate's parts, possibly empty even when finishReason is set.
// Without a finishReason the answer goes on in a later chunk.
struct Candidate {
    std::string text;
    std::optional<std::string> finishReason;
};

// The first candidate's text without the model's reasoning, and its finish reason. Every
// candidate must have the promised shape, even those that are not read.
std::expected<std::optional<Candidate>, JSONDecodingFailure> firstCandidate(const Json& chunk) {
    auto candidates = JSONMembers::optional(chunk, "candidates", Type::array);
    if (!candidates) {
        return std::unexpected(candidates.error());
    }
    // Stands in for missing parts, so that one loop covers both cases. Both sides of the
    // conditional below are const lvalues, so no array is copied.
    static const Json emptyList = Json::array();
    std::optional<Candidate> first;
    if (!*candidates) {
        return first;
    }
    for (const Json& candidate : **candidates) {
        auto content = JSONMembers::optional(candidate, "content", Type::object);
        auto finishReason = JSONMembers::optionalString(candidate, "finishReason");
        if (!content || !finishReason) {
            return std::unexpected(!content ? content.error() : finishReason.error());
        }
        Candidate read{{}, std::move(*finishReason)};
        if (*content) {
            auto parts = JSONMembers::optional(**content, "parts", Type::array);
            if (!parts) {
                return std::unexpected(parts.error());
            }
            for (const Json& part : *parts ? **parts : emptyList) {
                auto text = JSONMembers::optionalString(part, "text");
                auto thought = JSONMembers::optional(part, "thought", Type::boolean);
                if (!text || !thought) {
                    return std::unexpected(!text ? text.error() : thought.error());
                }
                // Parts flagged as thought are dropped and the others are joined without a
                // separator: "Hel", a thought, then "lo" gives "Hello".
                if (*text && !(*thought && (*thought)->get<bool>())) {
                    read.text += **text;
                }
            }
        }
        // A candidate without content still counts as the first, so a chunk that carries just a
        // finish reason reaches handleEvent with empty text.
        if (!first) {
            first = std::move(read);
        }
    }
    return first;
}

} // namespace

GeminiProvider::GeminiProvider(Url baseURL, std::string model, std::shared_ptr<AIKeyStore> keys,
                               std::shared_ptr<const HttpSession> session)
    : baseURL_(std::move(baseURL)), model_(std::move(model)), keys_(std::move(keys)),
      session_(std::move(session)) {
    // makeRequest puts the prefix back, so leaving it here would double it in the path. A model
    // entered as "models/" alone becomes empty, which KeyAndModel refuses as not configured.
    if (model_.starts_with(modelPrefix)) {
        model_.erase(0, modelPrefix.size());
    }
}

AIAvailability GeminiProvider::availability() {
    return KeyAndModel::availability(*keys_, id(), model_);
}

std::expected<HttpRequest, AIFailure> GeminiProvider::makeRequest(const AIRequest& request,
                                                                  std::stop_token) const {
    const auto key = KeyAndModel::require(*keys_, id(), model_);
    if (!key) {
        return std::unexpected(key.error());
    }
    const PromptLibrary::Messages messages = PromptLibrary::messages(request);

    // The query goes after any the base URL already has; a fragment is never sent.
    std::string url =
        baseURL_.appendingPath(std::string(modelPrefix) + model_ + ":streamGenerateContent").absoluteString();
    // Without a '#', find returns npos, and erase would throw for a position past the end; the
    // clamp to size() makes it erase nothing. The cut comes before the search for '?', since a '?'
    // inside the fragment would pick the wrong separator.
    url.erase(std::min(url.find('#'), url.size()));
    url += url.find('?') == std::string::npos ? "?alt=sse" : "&alt=sse";
    // The text was edited by hand, so it is parsed again. A failure counts as a configuration
    // error because the URL is made from the configured base and model.
    auto parsed = Url::parse(url);
    if (!parsed) {
        return std::unexpected(AIError::notConfigured(id()));
    }

    HttpRequest http;
    http.url = std::move(*parsed);
    http.method = "POST";
    http.timeout = requestTimeout;
    http.timeoutKind = HttpRequest::Timeout::idle;
    http.headers = {
        {"Content-Type", "application/json"}, {"Accept", "text/event-stream"}, {"x-goog-api-key", *key}};
    const Json body = {
        {"systemInstruction", {{"parts", Json::array({{{"text", messages.system}}})}}},
        {"contents", Json::array({{{"role", "user"}, {"parts", Json::array({{{"text", messages.user}}})}}})},
    };
    // With the default handler, dump throws on invalid UTF-8; replace writes U+FFFD for the bad
    // bytes instead, so odd input text cannot end the request with an exception.
    http.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return http;
}

std::unique_ptr<StreamDecoder> GeminiProvider::makeDecoder() const {
    return std::make_unique<SSEStreamDecoder>(id(), &GeminiProvider::handleEvent);
}

AIError GeminiProvider::httpFailure(int status, ByteView body) const {
    // A 400 is also used for other bad requests, so the message decides: "API key not valid"
    // matches in any letter case and gets the fixed text, while the rest take the shared mapping.
    if (status == 400) {
        const auto message = StreamFrame::parseErrorBody(body).message;
        if (message && Text::lowercased(*message).find("api key") != std::string::npos) {
            return AIError::http(400, "Gemini rejected the API key.");
        }
    }
    return StreamFrame::mapHTTPFailure(status, body, id());
}

StreamDecoder::Result GeminiProvider::handleEvent(const SSEEvent& event) {
    if (event.data.empty()) {
        return std::vector<AIStreamEvent>();
    }
    const auto unexpected = [] { return std::unexpected(AIError::unexpectedResponse(AIProviderID::gemini)); };
    const Json chunk = StrictJSON::parseOrDiscarded(event.data);
    if (chunk.is_discarded() || !chunk.is_object()) {
        return unexpected();
    }
    const auto error = JSONMembers::optional(chunk, "error", Type::object);
    const auto feedback = JSONMembers::optional(chunk, "promptFeedback", Type::object);
    if (!error || !feedback) {
        return unexpected();
    }
    std::optional<StreamErrorEnvelope::Detail> detail;
    if (*error) {
        auto decoded = StreamErrorEnvelope::Detail::decode(**error);
        if (!decoded) {
            return unexpected();
        }
        detail = std::move(*decoded);
    }
    std::optional<std::string> blockReason;
    if (*feedback) {
        auto read = JSONMembers::optionalString(**feedback, "blockReason");
        if (!read) {
            return unexpected();
        }
        blockReason = std::move(*read);
    }
    // Candidates are decoded before the error or block reason is reported. A chunk that has both
    // an error object and malformed candidates therefore ends as an unexpected response, without
    // the server's message.
    auto candidate = firstCandidate(chunk);
    if (!candidate) {
        return unexpected();
    }

    if (detail) {
        return std::unexpected(
            AIError::provider("Gemini: " + detail->message.value_or("stopped with an error.")));
    }
    if (blockReason) {
        return std::unexpected(
            AIError::provider("Gemini declined this text (" + displayForm(*blockReason) + ")."));
    }
    // A missing or empty candidates list is no failure: the chunk adds nothing and the stream
    // reads on.
    if (!*candidate) {
        return std::vector<AIStreamEvent>();
    }
    std::vector<AIStreamEvent> events;
    const auto& reason = (*candidate)->finishReason;
    // Just this chunk's text counts. "SAFETY" with no text fails as "Gemini stopped early
    // (safety).", while "SAFETY" beside some text delivers that text and ends normally, as "STOP"
    // and "MAX_TOKENS" do with or without text.
    if (reason && reason != "STOP" && reason != "MAX_TOKENS" && (*candidate)->text.empty()) {
        return std::unexpected(AIError::provider("Gemini stopped early (" + displayForm(*reason) + ")."));
    }
    if (!(*candidate)->text.empty()) {
        events.push_back(AIStreamEvent::delta(std::move((*candidate)->text)));
    }
    // The done event has to follow the delta, because the reader stops at the first done and would
    // drop text placed after it.
    if (reason) {
        events.push_back(AIStreamEvent::done());
    }
    return events;
}

} // namespace orvel
