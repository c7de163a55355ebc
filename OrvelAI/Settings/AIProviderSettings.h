#pragma once

#include "OrvelAI/Vocabulary/AIModelTier.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace orvel {

// The user's whole AI configuration: which provider runs the actions, each provider's
// model per tier and where each provider is reached. Kept as JSON in the settings under
// "aiSettings".
struct AIProviderSettings {
    // A model server on this computer: it can run here and sends nothing away (Linux has no
    // on-device model of the system's own).
    static constexpr AIProviderID defaultProvider = AIProviderID::ollama;

    AIProviderID provider = defaultProvider;
    std::map<AIProviderID, std::string> models;      // fast tier
    std::map<AIProviderID, std::string> smartModels; // smart tier
    std::map<AIProviderID, Url> baseURLs;

    static const AIProviderSettings& defaults();
    static const std::map<AIProviderID, std::string>& defaultModels();
    static const std::map<AIProviderID, std::string>& defaultSmartModels();
    static const std::map<AIProviderID, Url>& defaultBaseURLs();

    // The stored URL, else the default; plain-HTTP loopback for a provider with neither.
    Url baseURL(AIProviderID id) const;
    // The first non-blank of the smart entry (smart tier only), the stored entry and the
    // default, with spaces and tabs trimmed; empty when there is none.
    std::string model(AIProviderID id, AIModelTier tier) const;
    // Whether running the provider with these settings sends the clip's text off this machine.
    bool sendsContentOffDevice(AIProviderID id) const;

    friend bool operator==(const AIProviderSettings&, const AIProviderSettings&) = default;
};

// Whether a URL host names this machine: "localhost" and names under ".localhost",
// IPv4 literals in 127.0.0.0/8 and the IPv6 loopback. Anything else, a name beginning
// with "127." among them, may be another machine.
bool isLocalHost(std::string_view host);

// JSON form: all four members, the maps keyed by provider raw value.
void to_json(nlohmann::json& json, const AIProviderSettings& settings);
// Missing members take their defaults and stored maps are laid over the default maps; an
// unknown or ill-typed provider, or the on-device one no Linux system has, reads as the default
// provider. A map of the wrong type, a value that is not a string (or not a URL) or a key that
// is no provider fails the whole decode.
std::expected<AIProviderSettings, DecodingError> decodeAIProviderSettings(const nlohmann::json& json);
// The same from JSON text; text that is not JSON is dataCorrupted.
std::expected<AIProviderSettings, DecodingError> parseAIProviderSettings(std::string_view jsonText);

} // namespace orvel

template <>
struct std::hash<orvel::AIProviderSettings> {
    std::size_t operator()(const orvel::AIProviderSettings& settings) const noexcept;
};
