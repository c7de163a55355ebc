#pragma once

#include "OrvelAI/Providers/HTTPStreamingProvider.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvel {

// A local Ollama server. It needs no key, and answers in newline-delimited JSON: one object
// per line.
class OllamaProvider final : public HTTPStreamingProvider {
public:
    // An answer may take minutes on a slow machine; only silence this long ends it.
    static constexpr std::chrono::milliseconds defaultTimeout{180'000};

    // One JSON object per line: text, the end, or the error the server reports.
    class NDJSONDecoder final : public StreamDecoder {
    public:
        Result feed(std::string_view line) override;
        Result finish() override { return std::vector<AIStreamEvent>(); }
    };

    OllamaProvider(Url baseURL, std::string model, std::shared_ptr<const HttpSession> session,
                   std::chrono::milliseconds timeout = defaultTimeout);

    AIProviderID id() const override { return AIProviderID::ollama; }
    AIAvailability availability() override;
    const HttpSession& session() const override { return *session_; }
    std::expected<HttpRequest, AIFailure> makeRequest(const AIRequest& request,
                                                      std::stop_token stop) const override;
    std::unique_ptr<StreamDecoder> makeDecoder() const override { return std::make_unique<NDJSONDecoder>(); }
    AIError httpFailure(int status, ByteView body) const override;

    // The installed models' names, in the server's order.
    std::expected<std::vector<std::string>, AIFailure> installedModels(std::stop_token stop = {}) const;

    // A name without a tag stands for its "latest" tag.
    static bool modelMatches(std::string_view configured, std::string_view installed);

private:
    Url baseURL_;
    std::string model_;
    std::shared_ptr<const HttpSession> session_;
    std::chrono::milliseconds timeout_;
};

} // namespace orvel
