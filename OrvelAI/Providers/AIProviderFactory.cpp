#include "OrvelAI/Providers/AIProviderFactory.h"

#include "OrvelAI/Providers/OnDeviceProvider.h"
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"

namespace orvel {
namespace {

// Stands in for a provider whose type is not part of this build yet: never available, and
// every stream ends with that sentence, so a run reports it instead of sending anything.
class UnbuiltProvider final : public AIProvider {
public:
    explicit UnbuiltProvider(AIProviderID id) : id_(id) {}

    AIProviderID id() const override { return id_; }
    AIAvailability availability() override { return AIAvailability::unavailable(reason()); }
    AIEventStream stream(const AIRequest&) override {
        auto channel = AIEventChannel::make();
        channel.sink.fail(AIError::unavailable(reason()));
        return std::move(channel.stream);
    }

private:
    std::string reason() const { return std::string(title(id_)) + " isn't available in this build of Tavra."; }
    AIProviderID id_;
};

} // namespace

AIProviderFactory::Arguments AIProviderFactory::arguments(std::optional<AIProviderID> id, AIModelTier tier) const {
    const AIProviderID chosen = id.value_or(settings.provider);
    return Arguments{chosen, settings.baseURL(chosen), settings.model(chosen, tier)};
}

std::shared_ptr<AIProvider> AIProviderFactory::make(std::optional<AIProviderID> id, AIModelTier tier) const {
    Arguments a = arguments(id, tier);
    // One line per provider. Lines marked PROVIDER-AT-MERGE name a provider type that is
    // built on another branch; each becomes its commented call when that type arrives.
    switch (a.id) {
    case AIProviderID::onDevice: return std::make_shared<OnDeviceProvider>();
    case AIProviderID::openAI:
    case AIProviderID::openRouter:
    case AIProviderID::lmStudio:
        return std::make_shared<OpenAICompatibleProvider>(a.id, std::move(a.baseURL), std::move(a.model), keys,
                                                          session);
    case AIProviderID::anthropic:
        // PROVIDER-AT-MERGE: return std::make_shared<AnthropicProvider>(std::move(a.baseURL), std::move(a.model), keys, session);
        return std::make_shared<UnbuiltProvider>(a.id);
    case AIProviderID::gemini:
        // PROVIDER-AT-MERGE: return std::make_shared<GeminiProvider>(std::move(a.baseURL), std::move(a.model), keys, session);
        return std::make_shared<UnbuiltProvider>(a.id);
    case AIProviderID::ollama:
        // PROVIDER-AT-MERGE: return std::make_shared<OllamaProvider>(std::move(a.baseURL), std::move(a.model), session);
        return std::make_shared<UnbuiltProvider>(a.id);
    case AIProviderID::orvelCloud:
        // PROVIDER-AT-MERGE: return std::make_shared<OrvelCloudProvider>(std::move(a.baseURL), cloudToken, session);
        return std::make_shared<UnbuiltProvider>(a.id);
    }
    return std::make_shared<UnbuiltProvider>(a.id);
}

std::shared_ptr<AIProvider> AIProviderFactory::make(std::optional<AIProviderID> id) const {
    return make(id, AIModelTier::fast);
}

std::shared_ptr<AIProvider> AIProviderFactory::make(const AIRequest& request, std::optional<AIProviderID> id) const {
    return make(id, request.model);
}

} // namespace orvel
