#pragma once

#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelAI/Providers/HTTPStreamingProvider.h"
#include "OrvelAI/Streaming/SSEEvent.h"

#include <memory>
#include <string>
#include <vector>

namespace orvel {

// OpenAI, OpenRouter and LM Studio: servers that speak the chat-completions protocol.
class OpenAICompatibleProvider final : public HTTPStreamingProvider {
public:
    // Only openAI, openRouter and lmStudio.
    OpenAICompatibleProvider(AIProviderID id, Url baseURL, std::string model, std::shared_ptr<AIKeyStore> keys,
                             std::shared_ptr<const HttpSession> session);

    AIProviderID id() const override { return id_; }
    AIAvailability availability() override;
    const HttpSession& session() const override { return *session_; }
    std::expected<HttpRequest, AIFailure> makeRequest(const AIRequest& request, std::stop_token stop) const override;
    std::unique_ptr<StreamDecoder> makeDecoder() const override;

    // The model ids the server offers, in its order (LM Studio).
    std::expected<std::vector<std::string>, AIFailure> listModels(std::stop_token stop = {}) const;

    // One event's data: text, the end ("[DONE]"), nothing, or the error the server reports.
    static StreamDecoder::Result handleEvent(const SSEEvent& event, AIProviderID id);

private:
    AIProviderID id_;
    Url baseURL_;
    std::string model_;
    std::shared_ptr<AIKeyStore> keys_;
    std::shared_ptr<const HttpSession> session_;
};

} // namespace orvel
