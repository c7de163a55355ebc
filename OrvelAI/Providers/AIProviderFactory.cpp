/*
 * Works out a provider's id, base URL and model from the settings and builds the matching provider
 * object. The two shorter make overloads only supply a tier and end in the full one, which calls
 * arguments and switches on the id.
 */
#include "OrvelAI/Providers/AIProviderFactory.h"

#include "OrvelAI/Providers/AnthropicProvider.h"
#include "OrvelAI/Providers/GeminiProvider.h"
#include "OrvelAI/Providers/OllamaProvider.h"
#include "OrvelAI/Providers/OnDeviceProvider.h"
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"
#include "OrvelAI/Providers/OrvelCloudProvider.h"

namespace orvel {
AIProviderFactory::Arguments AIProviderFactory::arguments(std::optional<AIProviderID> id, AIModelTier tier) const {
    // The URL and model are looked up for the chosen id, not for settings.provider, so an override
    // changes all three together.
    const AIProviderID chosen = id.value_or(settings.provider);
    return Arguments{chosen, settings.baseURL(chosen), settings.model(chosen, tier)};
}

std::shared_ptr<AIProvider> AIProviderFactory::make(std::optional<AIProviderID> id, AIModelTier tier) const {
    // Not const, so that the URL and model can be moved into the provider.
    Arguments a = arguments(id, tier);
    // One line per provider.
    switch (a.id) {
    case AIProviderID::onDevice: return std::make_shared<OnDeviceProvider>();
    case AIProviderID::openAI:
    case AIProviderID::openRouter:
    case AIProviderID::lmStudio:
        // One class serves three providers, so it is told which one it stands for.
        return std::make_shared<OpenAICompatibleProvider>(a.id, std::move(a.baseURL), std::move(a.model), keys,
                                                          session);
    case AIProviderID::anthropic:
        return std::make_shared<AnthropicProvider>(std::move(a.baseURL), std::move(a.model), keys, session);
    case AIProviderID::gemini:
        return std::make_shared<GeminiProvider>(std::move(a.baseURL), std::move(a.model), keys, session);
    case AIProviderID::ollama:
        return std::make_shared<OllamaProvider>(std::move(a.baseURL), std::move(a.model), session);
    case AIProviderID::orvelCloud:
        // Gets the token source in place of the key store and no model, so the tier makes no
        // difference here.
        return std::make_shared<OrvelCloudProvider>(std::move(a.baseURL), cloudToken, session);
    }
    return std::make_shared<OnDeviceProvider>(); // not reached: every id has its line
}

std::shared_ptr<AIProvider> AIProviderFactory::make(std::optional<AIProviderID> id) const {
    return make(id, AIModelTier::fast);
}

std::shared_ptr<AIProvider> AIProviderFactory::make(const AIRequest& request, std::optional<AIProviderID> id) const {
    return make(id, request.model);
}

} // namespace orvel
