/*
 * Turns the failures of provider traffic into errors a user can read, and keeps API keys off
 * unencrypted connections to other machines. Transport, decoding and ready-made errors meet in
 * mapAIError, which folds them into one AIError; an error status goes through mapHTTPFailure,
 * which takes its wording from parseErrorBody and falls back on reasonPhrase. fetchJSON passes its
 * request through guardSecrets before sending it and returns failures unmapped, so its caller has
 * to map them. The functions keep no state between calls.
 */
#include "OrvelAI/Providers/StreamFrame.h"

#include "OrvelAI/Settings/AIProviderSettings.h"
#include "OrvelAI/Settings/AIServerAddress.h"
#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvel::StreamFrame {
namespace {

using Json = nlohmann::json;

// The longest error message shown, in characters.
constexpr std::size_t maximumMessageCharacters = 500;
// How much of a plain-text error body is read as its message.
constexpr std::size_t plainTextBytes = 300;

std::string titleText(AIProviderID id) { return std::string(orvel::title(id)); }

// A string as it is, a number as its decimal text, anything else nothing.
std::optional<std::string> codeText(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    // nlohmann's is_number_integer is also true for unsigned values, so the unsigned test comes
    // first; otherwise a number above the int64 range would be read as a signed one. A code of 429
    // becomes "429".
    if (found->is_number_unsigned()) {
        return std::to_string(found->get<std::uint64_t>());
    }
    if (found->is_number_integer()) {
        return NumberFormat::integer(found->get<std::int64_t>());
    }
    if (found->is_number_float()) {
        return NumberFormat::shortest(found->get<double>());
    }
    return std::nullopt;
}

std::optional<std::string> stringMember(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::string shortened(std::string message) {
    // An offset at or past the end means nothing follows the 500th character, so the message stays
    // whole. One of 600 characters becomes its first 500 and an ellipsis.
    if (Text::byteOffsetOfCharacter(message, maximumMessageCharacters) >= message.size()) {
        return message;
    }
    return std::string(Text::prefixCharacters(message, maximumMessageCharacters)) + "\u2026";
}

} // namespace

std::expected<void, AIError> validateInput(const AIRequest& request, AIProviderID id) {
    // Trimming decides only whether the input is blank. The length check below measures the input
    // untrimmed, in whatever way inputLength counts for this provider, and input exactly at the
    // limit passes.
    if (Text::trimmed(request.input).empty()) {
        return std::unexpected(AIError::unavailable("There's no text to work on."));
    }
    const std::size_t limit = inputLimit(id);
    if (inputLength(request.input, id) > limit) {
        return std::unexpected(AIError::inputTooLarge(static_cast<std::int64_t>(limit)));
    }
    return {};
}

AIError mapAIError(const AIFailure& failure, AIProviderID id) {
    // A ready AIError comes back unchanged, so a failure that was already mapped can pass through
    // here again, as AIRunner does with its own errors.
    if (const auto* error = std::get_if<AIError>(&failure)) {
        return *error;
    }
    if (std::holds_alternative<JSONDecodingFailure>(failure)) {
        return AIError::unexpectedResponse(id);
    }
    // With the other two alternatives ruled out, the failure is taken to be an HttpError. A new
    // alternative in AIFailure needs its own branch above, or this get throws.
    const auto& http = std::get<HttpError>(failure);
    using Kind = HttpError::Kind;
    switch (http.kind) {
    case Kind::cancelled: return AIError::cancelled();
    case Kind::cannotConnectToHost:
    case Kind::cannotFindHost:
        if (id == AIProviderID::onDevice || id == AIProviderID::ollama || id == AIProviderID::lmStudio) {
            return AIError::unavailable("Couldn't reach " + titleText(id) + ". Is it running?");
        }
        return AIError::unavailable("Couldn't reach " + titleText(id) + ".");
    case Kind::notConnectedToInternet: return AIError::unavailable("You're offline.");
    case Kind::networkConnectionLost: return AIError::unavailable("The connection to " + titleText(id) + " was lost.");
    case Kind::timedOut: return AIError::unavailable(titleText(id) + " didn't respond in time.");
    case Kind::other: break;
    }
    return AIError::provider(http.description);
}

ErrorBody parseErrorBody(ByteView body) {
    const Json json = StrictJSON::parseOrDiscarded(asText(body));
    if (!json.is_discarded() && json.is_object()) {
        ErrorBody result;
        const auto error = json.find("error");
        if (error != json.end() && error->is_object()) {
            result.message = stringMember(*error, "message");
            for (const char* name : {"code", "type", "status"}) {
                // The assignment is the condition: the first name holding a string or a number
                // wins. An error with "code": null and "type": "overloaded" gives "overloaded",
                // because codeText yields nothing for null.
                if ((result.code = codeText(*error, name))) {
                    break;
                }
            }
        } else if (error != json.end() && error->is_string()) {
            result.message = error->get<std::string>();
        } else {
            result.message = stringMember(json, "message");
            result.code = codeText(json, "code");
        }
        if (result.message) {
            result.message = shortened(std::move(*result.message));
        }
        // A JSON object ends the search here even when neither field was found, so its raw text
        // isn't shown to the user; mapHTTPFailure then uses the reason phrase.
        return result;
    }
    // The cut at 300 bytes can fall inside a multi-byte character, so the repair comes after it.
    // The repaired copy has to outlive the trimmed view of it below.
    const std::string start = Text::repairUtf8(asText(body.first(std::min(body.size(), plainTextBytes))));
    const std::string_view text = Text::trimmed(start);
    if (text.empty() || text.front() == '<') {
        return {};
    }
    return ErrorBody{std::string(text), std::nullopt};
}

std::string reasonPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timed Out";
    case 409: return "Conflict";
    case 410: return "No Longer Exists";
    case 413: return "Request Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Unimplemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timed Out";
    default: break;
    }
    // Reached only by codes without a phrase above: 418 gives "Client Error" and 507 gives "Server
    // Error".
    if (status >= 500 && status < 600) {
        return "Server Error";
    }
    if (status >= 400 && status < 500) {
        return "Client Error";
    }
    if (status >= 300 && status < 400) {
        return "Redirected";
    }
    if (status >= 200 && status < 300) {
        return "Success";
    }
    return "Informational";
}

AIError mapHTTPFailure(int status, ByteView body, AIProviderID id) {
    const ErrorBody parsed = parseErrorBody(body);
    const std::string message = parsed.message.value_or(reasonPhrase(status));
    switch (status) {
    case 401:
    case 403:
        // Tests parsed.message because message is already filled with the reason phrase by now; a
        // bare "Unauthorized" would say less than the sentence about the key.
        return AIError::http(status, parsed.message ? titleText(id) + ": " + *parsed.message
                                                    : titleText(id) + " rejected the API key.");
    case 413: return AIError::inputTooLarge(static_cast<std::int64_t>(inputLimit(id)));
    case 429:
        // A spent quota isn't cured by waiting, so the provider's own message is kept for it. Any
        // other 429, including one without a code, becomes the general rate-limit error and its
        // message is dropped.
        if (parsed.code == "insufficient_quota") {
            return AIError::http(429, message);
        }
        return AIError::rateLimited();
    default: return AIError::http(status, message);
    }
}

bool isSecretHeader(std::string_view name) {
    // HTTP header names ignore case, hence the caseless comparison. guardSecrets relies on this
    // list alone: a provider that sends its key in another header needs that name added here, or
    // the key could travel over plain http.
    return Ascii::equalsCaseless(name, "authorization") || Ascii::equalsCaseless(name, "x-api-key") ||
           Ascii::equalsCaseless(name, "x-goog-api-key");
}

std::expected<void, AIError> guardSecrets(HttpRequest& request, AIProviderID id) {
    const bool carriesSecret =
        std::ranges::any_of(request.headers, [](const auto& header) { return isSecretHeader(header.first); });
    if (!carriesSecret || request.url.scheme() == "https") {
        return {};
    }
    const auto host = request.url.host();
    if (!host || !isLocalHost(*host)) {
        return std::unexpected(AIError::unavailable(AIServerAddress::plainHttpRefusal(id)));
    }
    // The host was judged by its name only. This flag carries the loopback restriction on to the
    // connection, so the request that was checked must be the one that is sent.
    request.loopbackOnly = true;
    return {};
}

std::expected<std::optional<std::string>, AIError> readAPIKey(AIKeyStore& keys, AIProviderID id) {
    auto key = keys.lookup(id);
    if (!key) {
        return std::unexpected(AIError::unavailable("Your keyring is locked or not running, so Tavra can't read the " +
                                                    titleText(id) + " API key."));
    }
    // An empty optional passes through as it is and means that no key is stored, which is not an
    // error here.
    return std::move(*key);
}

std::expected<Fetched, AIFailure> fetchJSON(const Url& url, const HttpSession& session,
                                            const std::vector<std::pair<std::string, std::string>>& headers,
                                            std::chrono::milliseconds timeout, AIProviderID id, std::stop_token stop) {
    HttpRequest request{url, "GET", headers, {}, timeout, HttpRequest::Timeout::total, false};
    if (auto guarded = guardSecrets(request, id); !guarded) {
        return std::unexpected(guarded.error());
    }
    Fetched fetched;
    bool tooLarge = false;
    auto status = session.send(
        request,
        [&](int, ByteView block) {
            // Checked before the block is appended, so the body never grows past 8 << 20 =
            // 8,388,608 bytes; exactly that many still fit. Returning false asks the session to
            // stop, and the flag records why.
            if (fetched.body.size() + block.size() > maximumFetchBytes) {
                tooLarge = true;
                return false;
            }
            fetched.body.insert(fetched.body.end(), block.begin(), block.end());
            return true;
        },
        stop);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (tooLarge) {
        return std::unexpected(JSONDecodingFailure{"the answer is larger than Tavra reads"});
    }
    // The status is handed over without being judged: a 404 arrives as a successful Fetched, and
    // the caller must look at the status before reading the body.
    fetched.status = *status;
    return fetched;
}

} // namespace orvel::StreamFrame
