/*
 * Talks to the hosted service: makeRequest posts an action with its input, handleEvent reads the
 * streamed answer, and credits asks for the account's balance. Each request fetches its own token
 * from the token source, and without one it ends as not configured before anything is sent.
 * Failures reported by the service, whether in a stream, on a failed answer or on the credit
 * query, all pass through serviceError, so the same code gives the same kind of error everywhere.
 * The JSON helpers tolerate missing members, which lets the error paths work on bodies that aren't
 * JSON.
 */
#include "OrvelAI/Providers/OrvelCloudProvider.h"

#include "OrvelAI/Prompts/TranslationTarget.h"
#include "OrvelAI/Streaming/SSEStreamDecoder.h"
#include "OrvelCore/Base/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvel {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds requestTimeout = 60s;
constexpr std::chrono::milliseconds creditsTimeout = 15s;
// Reported in the error when the service refuses an input as too large; the length is not checked
// here before sending.
constexpr std::int64_t serviceInputLimit = 32'000;
constexpr std::string_view serviceFailed = "The AI service failed. You weren't charged.";

// A JSON number as a whole number: a fraction is cut toward zero, true and false count as
// 1 and 0; anything else is none.
std::optional<std::int64_t> integerValue(const Json* value) {
    if (!value) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    // In nlohmann::json is_number_integer is true for unsigned numbers as well, so they are
    // excluded here and handled below, where they may exceed the signed range.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        // Values above the signed maximum are held at that maximum instead of wrapping to a
        // negative number.
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(value->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    }
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        // Just under 2^63, about 9.22e18, because casting a double outside the int64 range is
        // undefined. Within it 2.9 becomes 2 and -2.9 becomes -2.
        constexpr double limit = 9.2e18;
        return static_cast<std::int64_t>(std::clamp(number, -limit, limit));
    }
    return std::nullopt;
}

// The pointer refers into object and is valid only while that lives unchanged. A member that is
// present but null gives a pointer to a JSON null, not nullptr.
const Json* member(const Json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A required whole number of the credit answer.
std::optional<std::int64_t> requiredInteger(const Json& object, const char* name) {
    const Json* value = member(object, name);
    // Stricter than integerValue: booleans, fractions, even 3.0, and numbers beyond the int64
    // range are refused rather than converted, so a malformed balance isn't shown as a real one.
    if (!value || value->is_boolean()) {
        return std::nullopt;
    }
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    return std::nullopt;
}

// The code of an error object, read as error bodies are read: "error"."code", "type" or
// "status"; none for a string "error"; else the top-level "code". Text that is no JSON
// object has none.
std::optional<std::string> errorCode(ByteView json) {
    return StreamFrame::parseErrorBody(json).code;
}

// Anything but a JSON object becomes an empty one, so serviceError can look up members without
// checking the body first.
Json objectOf(ByteView body) {
    Json json = StrictJSON::parseOrDiscarded(asText(body));
    return !json.is_discarded() && json.is_object() ? json : Json::object();
}

} // namespace

OrvelCloudProvider::OrvelCloudProvider(Url baseURL, TokenSource token,
                                       std::shared_ptr<const HttpSession> session)
    : baseURL_(std::move(baseURL)), token_(std::move(token)), session_(std::move(session)) {}

AIAvailability OrvelCloudProvider::availability() {
    // token_ is tested first because calling an empty std::function throws. The call itself may
    // block.
    if (token_ && token_()) {
        return AIAvailability::available();
    }
    return AIAvailability::unavailable(AIError::notConfigured(id()).errorDescription());
}

std::expected<HttpRequest, AIFailure> OrvelCloudProvider::makeRequest(const AIRequest& request,
                                                                      std::stop_token) const {
    // Asked once and kept, so the token that was checked is the one that goes into the header.
    const std::optional<std::string> token = token_ ? token_() : std::nullopt;
    if (!token) {
        return std::unexpected(AIError::notConfigured(id()));
    }
    Json body = {
        {"action", rawValue(request.action)},
        {"input", request.input},
        {"model", rawValue(request.model)},
    };
    // Just these two actions carry options; for the others the member is left out altogether.
    if (request.action == AIAction::changeTone) {
        body["options"] = {{"tone", rawValue(request.resolvedTone())}};
    } else if (request.action == AIAction::translate) {
        const std::vector<std::string> preferred = TranslationTarget::systemPreferredLanguages();
        body["options"] = {{"targetLanguage", request.resolvedTargetLanguage(preferred)}};
    }

    HttpRequest http;
    http.url = baseURL_.appendingPath("v1/ai/run");
    http.method = "POST";
    http.timeout = requestTimeout;
    http.timeoutKind = HttpRequest::Timeout::idle;
    http.headers = {{"Content-Type", "application/json"},
                    {"Accept", "text/event-stream"},
                    {"Authorization", "Bearer " + *token}};
    // Invalid UTF-8 in the input is replaced with U+FFFD, where the default handler would make
    // dump throw.
    http.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return http;
}

std::unique_ptr<StreamDecoder> OrvelCloudProvider::makeDecoder() const {
    return std::make_unique<SSEStreamDecoder>(id(), &OrvelCloudProvider::handleEvent);
}

AIError OrvelCloudProvider::httpFailure(int status, ByteView body) const {
    // The body is read twice: errorCode takes the code from the raw bytes, while object supplies
    // the message and the balance.
    const Json object = objectOf(body);
    return serviceError(errorCode(body), status, false, object);
}

// Transport and decoding failures are mapped to AIError here, so callers deal with one error type.
std::expected<OrvelCloudProvider::Credits, AIError> OrvelCloudProvider::credits(std::stop_token stop) const {
    const std::optional<std::string> token = token_ ? token_() : std::nullopt;
    if (!token) {
        return std::unexpected(AIError::notConfigured(id()));
    }
    auto fetched = StreamFrame::fetchJSON(baseURL_.appendingPath("v1/credits"), *session_,
                                          {{"Authorization", "Bearer " + *token}}, creditsTimeout, id(),
                                          std::move(stop));
    if (!fetched) {
        return std::unexpected(StreamFrame::mapAIError(fetched.error(), id()));
    }
    if (fetched->status != 200) {
        const Json object = objectOf(fetched->body);
        return std::unexpected(serviceError(errorCode(fetched->body), fetched->status, false, object));
    }
    const Json json = StrictJSON::parseOrDiscarded(asText(fetched->body));
    // A body that failed to parse is not an object, so all three lookups come back empty and end
    // in the same error as a missing member.
    const auto balance = requiredInteger(json, "balance");
    const auto dailyUsed = requiredInteger(json, "dailyUsed");
    const auto dailyCap = requiredInteger(json, "dailyCap");
    if (!balance || !dailyUsed || !dailyCap) {
        return std::unexpected(
            StreamFrame::mapAIError(JSONDecodingFailure{"the credits are incomplete"}, id()));
    }
    // Positional, so the order must follow the fields of Credits: three integers swapped by
    // mistake would still compile.
    return Credits{*balance, *dailyUsed, *dailyCap};
}

// An event's data may hold several lines, each read as its own JSON object, so one event can yield
// several results. An unreadable line or an error ends the event with that failure instead of the
// results gathered so far.
StreamDecoder::Result OrvelCloudProvider::handleEvent(const SSEEvent& event) {
    const bool namedError = event.event == "error";
    const bool namedDone = event.event == "done";
    std::vector<AIStreamEvent> events;
    std::string_view data = event.data;
    while (!data.empty()) {
        // Without a line break find gives npos, and min turns that into the end of the data. For
        // two objects "{}" split by a break, 5 characters, the first pass removes 3 and the second
        // the remaining 2.
        const std::size_t end = std::min(data.find('\n'), data.size());
        const std::string_view line = data.substr(0, end);
        data.remove_prefix(std::min(end + 1, data.size()));
        if (line.empty()) {
            continue;
        }
        const Json object = StrictJSON::parseOrDiscarded(line);
        if (object.is_discarded() || !object.is_object()) {
            return std::unexpected(AIError::unexpectedResponse(AIProviderID::orvelCloud));
        }
        // Either sign is enough: the event's name or an "error" member. Status 0 goes with
        // inStream, as there is no HTTP status to judge by.
        if (namedError || object.contains("error")) {
            return std::unexpected(serviceError(errorCode(asBytes(line)), 0, true, object));
        }
        // A line with a string delta is text and nothing else: its other members are not read, and
        // an empty delta is dropped.
        if (const Json* delta = member(object, "delta"); delta && delta->is_string()) {
            if (!delta->get_ref<const std::string&>().empty()) {
                events.push_back(AIStreamEvent::delta(delta->get<std::string>()));
            }
            continue;
        }
        const Json* charged = member(object, "creditsCharged");
        const Json* balance = member(object, "balance");
        // Credit figures mark the end even when the event isn't named "done". A figure that is
        // missing or not a number is passed on as none.
        if (namedDone || charged || balance) {
            events.push_back(AIStreamEvent::done(AIUsage{integerValue(charged), integerValue(balance)}));
        }
    }
    // Covers a "done" event without data, or with nothing but blank lines and empty deltas, so
    // that the stream still gets its end.
    if (events.empty() && namedDone) {
        events.push_back(AIStreamEvent::done());
    }
    return events;
}

// The code decides first and the status is a fallback, as a code is more exact: a 429 with
// "daily_cap" is the daily cap, not a rate limit. A missing code equals none of the names and
// falls through.
AIError OrvelCloudProvider::serviceError(const std::optional<std::string>& code, int status, bool inStream,
                                         const Json& object) {
    const Json* error = member(object, "error");
    const Json* errorMessage = error ? member(*error, "message") : nullptr;
    const std::string message =
        errorMessage && errorMessage->is_string() ? errorMessage->get<std::string>() : "";
    // The service's own message is preferred; the fixed sentence fills in when it is missing,
    // empty or not a string.
    const auto orFallback = [&](std::string_view fallback) {
        return message.empty() ? std::string(fallback) : message;
    };
    const auto numberIn = [](const Json* holder, const char* name) {
        const Json* value = holder ? member(*holder, name) : nullptr;
        return value && (value->is_number() || value->is_boolean()) ? integerValue(value) : std::nullopt;
    };

    if (code == "invalid_token") {
        return AIError::invalidToken();
    }
    if (code == "insufficient_credits") {
        // The balance inside the error object wins over one at the top level; with neither, the
        // error carries none.
        auto balance = numberIn(error, "balance");
        return AIError::insufficientCredits(balance ? balance : numberIn(&object, "balance"));
    }
    if (code == "input_too_large") {
        return AIError::inputTooLarge(serviceInputLimit);
    }
    if (code == "rate_limited") {
        return AIError::rateLimited();
    }
    if (code == "daily_cap") {
        return AIError::dailyCap();
    }
    if (code == "provider_error") {
        return AIError::provider(orFallback(serviceFailed));
    }
    if (code == "unknown_action") {
        // A stream has no failing status of its own, so 400 stands in for the 0 passed by
        // handleEvent.
        return AIError::http(inStream ? 400 : status,
                             orFallback("Tavra Cloud doesn't support this action yet."));
    }
    // Must come before the switch, where status 0 would end up as an HTTP error with no meaningful
    // status.
    if (inStream) {
        return AIError::provider(orFallback("Tavra Cloud stopped with an error."));
    }
    switch (status) {
    case 401: return AIError::invalidToken();
    case 402: return AIError::insufficientCredits(numberIn(error, "balance"));
    case 413: return AIError::inputTooLarge(serviceInputLimit);
    case 429: return AIError::rateLimited();
    case 502: return AIError::provider(orFallback(serviceFailed));
    default: return AIError::http(status, message);
    }
}

} // namespace orvel
