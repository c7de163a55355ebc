#pragma once

#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelAI/Providers/HTTPStreamingProvider.h"
#include "OrvelAI/Streaming/SSEEvent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvel {

// The Anthropic messages API with the user's own key.
class AnthropicProvider final : public HTTPStreamingProvider {
public:
    AnthropicProvider(Url baseURL, std::string model, std::shared_ptr<AIKeyStore> keys,
                      std::shared_ptr<const HttpSession> session);

    AIProviderID id() const override { return AIProviderID::anthropic; }
    AIAvailability availability() override;
    const HttpSession& session() const override { return *session_; }
    std::expected<HttpRequest, AIFailure> makeRequest(const AIRequest& request,
                                                      std::stop_token stop) const override;
    std::unique_ptr<StreamDecoder> makeDecoder() const override;
    AIError httpFailure(int status, ByteView body) const override;

    // Room for the answer: grows with the input, so a long text is not cut short.
    static std::int64_t maxTokens(std::string_view input);

    // One event's data: text, the end ("message_stop"), nothing, or the error it reports.
    static StreamDecoder::Result handleEvent(const SSEEvent& event);

private:
    Url baseURL_;
    std::string model_;
    std::shared_ptr<AIKeyStore> keys_;
    std::shared_ptr<const HttpSession> session_;
};

} // namespace orvel
