#pragma once

#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelAI/Providers/HTTPStreamingProvider.h"
#include "OrvelAI/Streaming/SSEEvent.h"

#include <memory>
#include <string>

namespace orvel {

// Google's Gemini API (stream generation) with the user's own key.
class GeminiProvider final : public HTTPStreamingProvider {
public:
    // A model entered as "models/<name>" loses that prefix once.
    GeminiProvider(Url baseURL, std::string model, std::shared_ptr<AIKeyStore> keys,
                   std::shared_ptr<const HttpSession> session);

    AIProviderID id() const override { return AIProviderID::gemini; }
    AIAvailability availability() override;
    const HttpSession& session() const override { return *session_; }
    std::expected<HttpRequest, AIFailure> makeRequest(const AIRequest& request,
                                                      std::stop_token stop) const override;
    std::unique_ptr<StreamDecoder> makeDecoder() const override;
    AIError httpFailure(int status, ByteView body) const override;

    const std::string& model() const { return model_; }

    // One chunk: text, the end (a finish reason), nothing, or why the answer stopped.
    static StreamDecoder::Result handleEvent(const SSEEvent& event);

private:
    Url baseURL_;
    std::string model_;
    std::shared_ptr<AIKeyStore> keys_;
    std::shared_ptr<const HttpSession> session_;
};

} // namespace orvel
