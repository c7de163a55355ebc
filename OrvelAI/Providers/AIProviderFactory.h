#pragma once

#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelAI/Settings/AIProviderSettings.h"
#include "OrvelAI/Vocabulary/AIProvider.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvel {

// The hosted service's bearer token, asked for when a request is built (on the stream's own
// thread, so it may block); none means the user is not signed in.
using AICloudTokenSource = std::function<std::optional<std::string>()>;

// Turns the user's settings into the one provider that serves a run. A plain value, made
// fresh for each use; it cannot fail: a missing key, model or token surfaces when the
// provider builds its request.
struct AIProviderFactory {
    AIProviderSettings settings;
    std::shared_ptr<AIKeyStore> keys;
    AICloudTokenSource cloudToken; // empty: no token
    std::shared_ptr<const HttpSession> session;

    // What a provider is given. Both are worked out for every provider, used by those that
    // need them; the model is passed on exactly as configured (even empty, even with a
    // "models/" prefix the Gemini provider removes itself).
    struct Arguments {
        AIProviderID id = AIProviderID::onDevice;
        Url baseURL;
        std::string model;
        friend bool operator==(const Arguments&, const Arguments&) = default;
    };
    // No identifier means settings.provider.
    Arguments arguments(std::optional<AIProviderID> id, AIModelTier tier) const;

    std::shared_ptr<AIProvider> make(std::optional<AIProviderID> id, AIModelTier tier) const;
    // The fast tier.
    std::shared_ptr<AIProvider> make(std::optional<AIProviderID> id = std::nullopt) const;
    // The request's tier.
    std::shared_ptr<AIProvider> make(const AIRequest& request, std::optional<AIProviderID> id = std::nullopt) const;
};

} // namespace orvel
