#pragma once

#include "OrvelAI/Http/HttpRequest.h"
#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelAI/Providers/AIFailure.h"
#include "OrvelAI/Vocabulary/AIRequest.h"
#include "OrvelCore/Base/Bytes.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// What every HTTP provider shares: the input check, the error mappings, the plain GET and
// the rules for sending keys.
namespace orvel::StreamFrame {

// At most this much of a failed response's body is read.
inline constexpr std::size_t maximumErrorBodyBytes = 65'536;
// An answer's text stops here: a server that never ends cannot fill memory.
inline constexpr std::size_t maximumAnswerBytes = std::size_t{4} << 20;
// A fetchJSON body larger than this is not read to its end.
inline constexpr std::size_t maximumFetchBytes = std::size_t{8} << 20;

// Blank input, or input over the provider's limit, never reaches a server.
std::expected<void, AIError> validateInput(const AIRequest& request, AIProviderID id);

// The AIError the user sees for any failure of a provider's work.
AIError mapAIError(const AIFailure& failure, AIProviderID id);

struct ErrorBody {
    std::optional<std::string> message;
    std::optional<std::string> code;
    friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};
// The message and code of a failed response's body: JSON in the usual shapes, else the
// start of a plain-text body (an HTML page gives nothing).
ErrorBody parseErrorBody(ByteView body);

// The standard reading of a non-2xx answer.
AIError mapHTTPFailure(int status, ByteView body, AIProviderID id);

// "Not Found" for 404; a class name ("Server Error") for codes without a phrase of their own.
std::string reasonPhrase(int status);

// A header that carries a key or token.
bool isSecretHeader(std::string_view name);

// Keys travel only over https, or over http to this machine, and then only to a loopback
// address. Fails for plain http to any other host when the request carries a secret.
std::expected<void, AIError> guardSecrets(HttpRequest& request, AIProviderID id);

// The provider's key; a keyring that cannot answer is reported, not taken for no key.
std::expected<std::optional<std::string>, AIError> readAPIKey(AIKeyStore& keys, AIProviderID id);

struct Fetched {
    Bytes body;
    int status = 0; // 0 when the answer is not HTTP
};
// A plain GET with a total time-out, no redirects, and at most maximumFetchBytes of body
// (more fails as a decoding failure). Transport failures are passed on unmapped.
std::expected<Fetched, AIFailure> fetchJSON(const Url& url, const HttpSession& session,
                                            const std::vector<std::pair<std::string, std::string>>& headers,
                                            std::chrono::milliseconds timeout, AIProviderID id,
                                            std::stop_token stop = {});

} // namespace orvel::StreamFrame
