#pragma once

#include "OrvelAI/Providers/HTTPStreamingProvider.h"
#include "OrvelAI/Streaming/SSEEvent.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvel {

// The hosted AI service. It is sent the action, the clip's text and the tier, never a
// prompt or a model; it builds the prompt, picks the model and charges credits.
class OrvelCloudProvider final : public HTTPStreamingProvider {
public:
    // The current bearer token, or none. Asked again for every request; any thread may call
    // it and it may block.
    using TokenSource = std::function<std::optional<std::string>()>;

    struct Credits {
        std::int64_t balance = 0;
        std::int64_t dailyUsed = 0;
        std::int64_t dailyCap = 0;
        friend bool operator==(const Credits&, const Credits&) = default;
    };

    OrvelCloudProvider(Url baseURL, TokenSource token, std::shared_ptr<const HttpSession> session);

    AIProviderID id() const override { return AIProviderID::orvelCloud; }
    AIAvailability availability() override;
    const HttpSession& session() const override { return *session_; }
    std::expected<HttpRequest, AIFailure> makeRequest(const AIRequest& request,
                                                      std::stop_token stop) const override;
    std::unique_ptr<StreamDecoder> makeDecoder() const override;
    AIError httpFailure(int status, ByteView body) const override;

    // The account's credits.
    std::expected<Credits, AIError> credits(std::stop_token stop = {}) const;

    // One event: text, the end with its usage, nothing, or the service's error.
    static StreamDecoder::Result handleEvent(const SSEEvent& event);

    // The service's error codes, read the same way in a stream, on a failed answer and on
    // the credit query. `status` is 0 inside a stream.
    static AIError serviceError(const std::optional<std::string>& code, int status, bool inStream,
                                const nlohmann::json& object);

private:
    Url baseURL_;
    TokenSource token_;
    std::shared_ptr<const HttpSession> session_;
};

} // namespace orvel
