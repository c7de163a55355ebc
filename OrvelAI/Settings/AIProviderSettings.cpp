/*
 * Holds the AI configuration's defaults, answers which model and address a provider uses, and
 * converts the settings to and from JSON. Lookups try the stored maps first and then the default
 * maps, so a settings object with empty maps still works. Decoding starts from the same defaults
 * and lays the stored entries over them. isLocalHost decides what counts as this machine, both for
 * sendsContentOffDevice and for the rules on sending keys.
 */
#include "OrvelAI/Settings/AIProviderSettings.h"

#include "OrvelAI/Providers/AIBuildSettings.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Model/JsonDecoding.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <functional>

namespace orvel {
namespace {

using Json = nlohmann::json;
template <class T>
using Result = std::expected<T, DecodingError>;

// Where a provider without any base URL points; only onDevice gets here, and never uses it.
constexpr std::string_view loopbackFallback = "http://localhost";

// Dereferences the parse result unchecked, so it is only for constants known to parse. That
// includes TAVRA_AI_CLOUD_URL, which therefore has to be a valid URL in every build.
Url fixedUrl(std::string_view text) { return *Url::parse(text); }

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: with a shorter text the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads a map of provider raw values to values over `base`: stored entries replace the
// defaults of their provider, the others keep theirs.
template <class Value, class Reader>
Result<std::map<AIProviderID, Value>> readMap(const Json& object, std::string_view key,
                                              std::map<AIProviderID, Value> base, Reader read) {
    const auto found = object.find(key);
    // A missing or null member gives the defaults unchanged, and so does an empty object, since
    // the loop then replaces nothing.
    if (found == object.end() || found->is_null()) {
        return base;
    }
    if (!found->is_object()) {
        return std::unexpected(DecodingError::typeMismatch);
    }
    for (const auto& [name, value] : found->items()) {
        // One unknown provider name fails the whole map, so a provider that is removed or renamed
        // makes settings saved with its old name undecodable.
        const auto id = aiProviderIDFromRaw(name);
        if (!id) {
            return std::unexpected(DecodingError::dataCorrupted);
        }
        auto decoded = read(value);
        if (!decoded) {
            return std::unexpected(decoded.error());
        }
        base.insert_or_assign(*id, std::move(*decoded));
    }
    return base;
}

Result<Url> readUrl(const Json& value) {
    auto text = JsonDecoding::readString(value);
    if (!text) {
        return std::unexpected(text.error());
    }
    // An empty string is refused here instead of being left to parseReference, so a stored blank
    // address fails the decode and doesn't fall back on the default.
    if (text->empty()) {
        return std::unexpected(DecodingError::dataCorrupted);
    }
    auto url = Url::parseReference(*text);
    if (!url) {
        return std::unexpected(DecodingError::dataCorrupted);
    }
    return std::move(*url);
}

template <class Value, class Write>
Json mapJson(const std::map<AIProviderID, Value>& map, Write write) {
    // Starting from an explicit object makes an empty map come out as {}; a default-constructed
    // Json would be null.
    Json object = Json::object();
    for (const auto& [id, value] : map) {
        object[std::string(rawValue(id))] = write(value);
    }
    return object;
}

} // namespace

const std::map<AIProviderID, std::string>& AIProviderSettings::defaultModels() {
    static const std::map<AIProviderID, std::string> models = {
        {AIProviderID::openAI, "gpt-6-luna"},
        {AIProviderID::anthropic, "claude-haiku-4-5"},
        {AIProviderID::gemini, "gemini-3.1-flash-lite"},
        {AIProviderID::openRouter, "openai/gpt-6-luna"},
        {AIProviderID::ollama, "gemma4:e4b"},
        {AIProviderID::lmStudio, ""}, // the user names the model loaded in LM Studio
    };
    return models;
}

const std::map<AIProviderID, std::string>& AIProviderSettings::defaultSmartModels() {
    static const std::map<AIProviderID, std::string> models = {
        {AIProviderID::openAI, "gpt-6-sol"},
        {AIProviderID::anthropic, "claude-sonnet-5"},
        {AIProviderID::gemini, "gemini-3.8-flash"},
        {AIProviderID::openRouter, "anthropic/claude-sonnet-5"},
    };
    return models;
}

const std::map<AIProviderID, Url>& AIProviderSettings::defaultBaseURLs() {
    static const std::map<AIProviderID, Url> urls = {
        {AIProviderID::openAI, fixedUrl("https://api.openai.com/v1")},
        {AIProviderID::anthropic, fixedUrl("https://api.anthropic.com/v1")},
        {AIProviderID::gemini, fixedUrl("https://generativelanguage.googleapis.com/v1beta")},
        {AIProviderID::openRouter, fixedUrl("https://openrouter.ai/api/v1")},
        {AIProviderID::ollama, fixedUrl("http://localhost:11434")},
        {AIProviderID::lmStudio, fixedUrl("http://localhost:1234/v1")},
        {AIProviderID::orvelCloud, fixedUrl(TAVRA_AI_CLOUD_URL)},
    };
    return urls;
}

const AIProviderSettings& AIProviderSettings::defaults() {
    // Built on first use from the other function-local statics, so it doesn't depend on the
    // initialisation order of globals in other translation units.
    static const AIProviderSettings settings{defaultProvider, defaultModels(), defaultSmartModels(),
                                             defaultBaseURLs()};
    return settings;
}

Url AIProviderSettings::baseURL(AIProviderID id) const {
    if (const auto stored = baseURLs.find(id); stored != baseURLs.end()) {
        return stored->second;
    }
    if (const auto fallback = defaultBaseURLs().find(id); fallback != defaultBaseURLs().end()) {
        return fallback->second;
    }
    return fixedUrl(loopbackFallback);
}

std::string AIProviderSettings::model(AIProviderID id, AIModelTier tier) const {
    // Yields an empty view both for a missing entry and for a blank one, so the steps below treat
    // the two alike. The view refers to the string in the map and is copied before it is returned.
    const auto candidate = [id](const std::map<AIProviderID, std::string>& map) -> std::string_view {
        const auto found = map.find(id);
        return found == map.end() ? std::string_view() : Text::trimmedSpacesAndTabs(found->second);
    };
    // A smart request without a smart model falls through to the fast one. With the default
    // settings Ollama has no smart entry, so both tiers give "gemma4:e4b"; LM Studio's default is
    // blank, so its result stays empty until the user names a model.
    if (tier == AIModelTier::smart) {
        if (const auto smart = candidate(smartModels); !smart.empty()) {
            return std::string(smart);
        }
    }
    if (const auto stored = candidate(models); !stored.empty()) {
        return std::string(stored);
    }
    return std::string(candidate(defaultModels()));
}

bool AIProviderSettings::sendsContentOffDevice(AIProviderID id) const {
    switch (id) {
    case AIProviderID::ollama:
    case AIProviderID::lmStudio: {
        const auto host = baseURL(id).host();
        return !host || !isLocalHost(*host);
    }
    case AIProviderID::onDevice: return false;
    // The remaining providers count as sending content away whatever their address, even if it was
    // set to localhost. A newly added provider gets this cautious answer too.
    default: return true;
    }
}

bool isLocalHost(std::string_view host) {
    const std::string lower = Ascii::lowercased(std::string(host));
    // The second size test refuses a bare ".localhost", which has no name before the dot.
    if (lower == "localhost" || (endsWith(lower, ".localhost") && lower.size() > std::strlen(".localhost"))) {
        return true;
    }
    // Only a literal address counts by its digits: "127.evil.example" is a public name.
    in_addr v4{};
    if (::inet_pton(AF_INET, lower.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    std::string_view v6 = lower;
    // The host may come with the brackets of a URL, so "[::1]" is reduced to "::1". The size test
    // keeps front and back from being called on an empty view.
    if (v6.size() >= 2 && v6.front() == '[' && v6.back() == ']') {
        v6 = v6.substr(1, v6.size() - 2);
    }
    in6_addr address{};
    return ::inet_pton(AF_INET6, std::string(v6).c_str(), &address) == 1 &&
           std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
}

void to_json(nlohmann::json& json, const AIProviderSettings& settings) {
    const auto text = [](const std::string& model) { return model; };
    const auto urlText = [](const Url& url) { return url.absoluteString(); };
    json = Json::object();
    json["provider"] = rawValue(settings.provider);
    json["models"] = mapJson(settings.models, text);
    json["smartModels"] = mapJson(settings.smartModels, text);
    json["baseURLs"] = mapJson(settings.baseURLs, urlText);
}

std::expected<AIProviderSettings, DecodingError> decodeAIProviderSettings(const nlohmann::json& json) {
    // Needed because find on a non-object reports nothing found: without this test, a stored array
    // or number would read as a full set of defaults.
    if (!json.is_object()) {
        return std::unexpected(DecodingError::typeMismatch);
    }
    AIProviderSettings settings;
    // An unreadable provider never fails the decode: the maps are still worth keeping.
    if (const auto found = json.find("provider"); found != json.end()) {
        const auto provider = decodeAIProviderID(*found);
        settings.provider =
            provider && *provider != AIProviderID::onDevice ? *provider : AIProviderSettings::defaultProvider;
    }
    auto models = readMap(json, "models", AIProviderSettings::defaultModels(), JsonDecoding::readString);
    if (!models) {
        return std::unexpected(models.error());
    }
    auto smartModels =
        readMap(json, "smartModels", AIProviderSettings::defaultSmartModels(), JsonDecoding::readString);
    if (!smartModels) {
        return std::unexpected(smartModels.error());
    }
    auto baseURLs = readMap(json, "baseURLs", AIProviderSettings::defaultBaseURLs(), readUrl);
    if (!baseURLs) {
        return std::unexpected(baseURLs.error());
    }
    // The maps are moved in only after all three have decoded, so a failure returns the error of
    // the first bad map and no half-filled settings.
    settings.models = std::move(*models);
    settings.smartModels = std::move(*smartModels);
    settings.baseURLs = std::move(*baseURLs);
    return settings;
}

std::expected<AIProviderSettings, DecodingError> parseAIProviderSettings(std::string_view jsonText) {
    const Json json = StrictJSON::parseOrDiscarded(jsonText);
    if (json.is_discarded()) {
        return std::unexpected(DecodingError::dataCorrupted);
    }
    return decodeAIProviderSettings(json);
}

} // namespace orvel

std::size_t std::hash<orvel::AIProviderSettings>::operator()(const orvel::AIProviderSettings& settings) const noexcept {
    // std::map iterates in key order, so equal settings feed the same values in the same order, as
    // a hash must. URLs go in as their text, which means two URLs that compare equal must also
    // have the same absoluteString.
    std::size_t seed = static_cast<std::size_t>(settings.provider);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    for (const auto& [id, model] : settings.models) {
        mix(static_cast<std::size_t>(id));
        mix(text(model));
    }
    // The fixed values here and below separate the maps, so that moving an entry from models to
    // smartModels changes the sequence being mixed.
    mix(0xfa57);
    for (const auto& [id, model] : settings.smartModels) {
        mix(static_cast<std::size_t>(id));
        mix(text(model));
    }
    mix(0x5a27);
    for (const auto& [id, url] : settings.baseURLs) {
        mix(static_cast<std::size_t>(id));
        mix(text(url.absoluteString()));
    }
    return seed;
}
