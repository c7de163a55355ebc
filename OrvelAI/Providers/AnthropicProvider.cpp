/*
 * Talks to Anthropic's Messages API: makeRequest turns an AIRequest into a streaming POST, and
 * handleEvent turns each server-sent event of the answer into a text delta, the end mark, nothing
 * or an error. Failures are mapped in two places, httpFailure for an HTTP status and streamError
 * for an error event inside the stream, and both report an overload in the same way. The key is
 * fetched anew for each request, so a changed key counts from the next one.
 */
#include "OrvelAI/Providers/AnthropicProvider.h"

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
constexpr std::string_view apiVersion = "2023-06-01";
constexpr std::string_view overloaded = "Anthropic is overloaded. Try again shortly.";
constexpr int overloadedStatus = 529;
constexpr std::int64_t requestTooLargeLimit = 100'000;

// Maps the error types that have a counterpart in AIError. Any other type becomes a general
// provider error with the service's own message, or a stock sentence if it gave none.
AIError streamError(const std::optional<StreamErrorEnvelope::Detail>& detail) {
    const std::string stopped = "Anthropic stopped with an error.";
    if (!detail) {
        return AIError::provider("Anthropic: " + stopped);
    }
    if (detail->type == "rate_limit_error") {
        return AIError::rateLimited();
    }
    if (detail->type == "overloaded_error") {
        // An event carries no HTTP status, so 529 is filled in here to match what httpFailure
        // returns for a real one.
        return AIError::http(overloadedStatus, std::string(overloaded));
    }
    if (detail->type == "request_too_large") {
        return AIError::inputTooLarge(requestTooLargeLimit);
    }
    return AIError::provider("Anthropic: " + detail->message.value_or(stopped));
}

} // namespace

// availability and makeRequest dereference the key store without a test, so keys must not be null.
AnthropicProvider::AnthropicProvider(Url baseURL, std::string model, std::shared_ptr<AIKeyStore> keys,
                                     std::shared_ptr<const HttpSession> session)
    : baseURL_(std::move(baseURL)), model_(std::move(model)), keys_(std::move(keys)),
      session_(std::move(session)) {}

AIAvailability AnthropicProvider::availability() {
    return KeyAndModel::availability(*keys_, id(), model_);
}

std::int64_t AnthropicProvider::maxTokens(std::string_view input) {
    const auto characters = static_cast<std::int64_t>(Text::characterCount(input));
    if (characters <= 1024) {
        return 1024;
    }
    // Allows two output tokens for each estimated input token, at four characters a token rounded
    // up, plus 512. 1,025 characters give 257 tokens and so 512 + 514 = 1,026, which carries on
    // smoothly from the fixed 1,024 below. The cap makes 16,384 the largest result, reached at
    // 31,741 characters.
    return 512 + std::min<std::int64_t>(2 * ((characters + 3) / 4), 15'872);
}

std::expected<HttpRequest, AIFailure> AnthropicProvider::makeRequest(const AIRequest& request,
                                                                     std::stop_token) const {
    // Done before any other work, so that a failed check returns its own error and no messages are
    // built.
    const auto key = KeyAndModel::require(*keys_, id(), model_);
    if (!key) {
        return std::unexpected(key.error());
    }
    const PromptLibrary::Messages messages = PromptLibrary::messages(request);

    HttpRequest http;
    http.url = baseURL_.appendingPath("messages");
    http.method = "POST";
    http.timeout = requestTimeout;
    http.timeoutKind = HttpRequest::Timeout::idle;
    http.headers = {{"Content-Type", "application/json"},
                    {"Accept", "text/event-stream"},
                    {"x-api-key", *key},
                    {"anthropic-version", std::string(apiVersion)}};
    // The API takes the system text as a member of its own, not as a message. Json::array is
    // spelled out because a brace list of string-led pairs would become an object, while messages
    // has to be an array.
    const Json body = {
        {"model", model_},
        {"max_tokens", maxTokens(request.input)},
        {"system", messages.system},
        {"messages", Json::array({{{"role", "user"}, {"content", messages.user}}})},
        {"stream", true},
    };
    // With the replace handler, invalid UTF-8 in the input becomes U+FFFD; the default handler
    // would throw.
    http.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return http;
}

std::unique_ptr<StreamDecoder> AnthropicProvider::makeDecoder() const {
    // handleEvent uses no member of the provider, so the decoder needs only the function and the
    // id.
    return std::make_unique<SSEStreamDecoder>(id(), &AnthropicProvider::handleEvent);
}

AIError AnthropicProvider::httpFailure(int status, ByteView body) const {
    // Tested before the shared mapping, so that an overload keeps its own wording.
    if (status == overloadedStatus) {
        return AIError::http(overloadedStatus, std::string(overloaded));
    }
    return StreamFrame::mapHTTPFailure(status, body, id());
}

StreamDecoder::Result AnthropicProvider::handleEvent(const SSEEvent& event) {
    // An event without data yields nothing; parsing it would fail, since an empty text is not
    // JSON.
    if (event.data.empty()) {
        return std::vector<AIStreamEvent>();
    }
    const auto unexpected = [] {
        return std::unexpected(AIError::unexpectedResponse(AIProviderID::anthropic));
    };
    const Json json = StrictJSON::parseOrDiscarded(event.data);
    if (json.is_discarded() || !json.is_object()) {
        return unexpected();
    }
    const auto type = json.find("type");
    const auto delta = JSONMembers::optional(json, "delta", Type::object);
    const auto error = JSONMembers::optional(json, "error", Type::object);
    // The shapes are checked before the event's name is looked at, so a malformed delta or error
    // fails even in an event that would otherwise be ignored. The string test also guards get_ref
    // below, which throws on another type.
    if (type == json.end() || !type->is_string() || !delta || !error) {
        return unexpected();
    }
    std::optional<std::string> deltaType;
    std::optional<std::string> text;
    if (*delta) {
        auto readType = JSONMembers::optionalString(**delta, "type");
        auto readText = JSONMembers::optionalString(**delta, "text");
        if (!readType || !readText) {
            return unexpected();
        }
        deltaType = std::move(*readType);
        text = std::move(*readText);
    }
    // Stays empty when the event has no error member; streamError accepts that.
    std::optional<StreamErrorEnvelope::Detail> detail;
    if (*error) {
        auto decoded = StreamErrorEnvelope::Detail::decode(**error);
        if (!decoded) {
            return unexpected();
        }
        detail = std::move(*decoded);
    }

    const std::string& name = type->get_ref<const std::string&>();
    if (name == "content_block_delta") {
        // Other kinds of delta, and a text_delta whose text is missing or empty, are valid but
        // have nothing to show, so they give no events.
        if (deltaType == "text_delta" && text && !text->empty()) {
            return std::vector{AIStreamEvent::delta(std::move(*text))};
        }
        return std::vector<AIStreamEvent>();
    }
    if (name == "message_stop") {
        return std::vector{AIStreamEvent::done()};
    }
    if (name == "error") {
        return std::unexpected(streamError(detail));
    }
    // Event names not handled above, such as ping or message_start, are passed over without ending
    // the stream.
    return std::vector<AIStreamEvent>();
}

} // namespace orvel
