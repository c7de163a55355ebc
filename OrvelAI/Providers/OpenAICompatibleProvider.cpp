/*
 * Turns a request into a streaming chat-completions POST, and the server's events back into text,
 * an end or an error. makeRequest reads the key, settles the model and builds the body;
 * makeDecoder supplies a decoder that hands events to handleEvent. The hosted services must have a
 * model configured, while LM Studio may fall back on the first one listModels returns.
 * availability makes similar checks ahead of a request and goes to the network for LM Studio
 * alone. The class keeps no key or model list between calls, so both are read afresh.
 */
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"

#include "OrvelAI/Prompts/PromptLibrary.h"
#include "OrvelAI/Providers/AIBuildSettings.h"
#include "OrvelAI/Providers/StreamErrorEnvelope.h"
#include "OrvelAI/Streaming/SSEStreamDecoder.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <nlohmann/json.hpp>

#include <cassert>

namespace orvel {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds hostedTimeout = 60s;
constexpr std::chrono::milliseconds localTimeout = 180s;
// Kept short because listModels runs inside availability and, for LM Studio without a configured
// model, ahead of the real request in makeRequest.
constexpr std::chrono::milliseconds listTimeout = 3s;
constexpr double localTemperature = 0.3;
constexpr int lmStudioDefaultPort = 1234;

std::string titleOf(AIProviderID id) { return std::string(title(id)); }

// No key gives no header at all rather than an empty bearer, so a server that needs no key can
// still be asked.
std::vector<std::pair<std::string, std::string>> bearer(const std::optional<std::string>& key) {
    if (!key) {
        return {};
    }
    return {{"Authorization", "Bearer " + *key}};
}

// Spaces and tabs (Unicode space separators) off both ends; line breaks stay.
std::string_view trimmedSpaces(std::string_view text) { return Text::trimmedSpacesAndTabs(text); }

} // namespace

OpenAICompatibleProvider::OpenAICompatibleProvider(AIProviderID id, Url baseURL, std::string model,
                                                   std::shared_ptr<AIKeyStore> keys,
                                                   std::shared_ptr<const HttpSession> session)
    : id_(id), baseURL_(std::move(baseURL)), model_(std::move(model)), keys_(std::move(keys)),
      session_(std::move(session)) {
    // The rest of the class treats every id other than lmStudio as a hosted service, so a new id
    // needs its branches checked as well as this list.
    assert(id == AIProviderID::openAI || id == AIProviderID::openRouter || id == AIProviderID::lmStudio);
}

// Strict on shape: one entry without a string id fails the whole list. An empty list is a success,
// and the callers decide what it means.
std::expected<std::vector<std::string>, AIFailure> OpenAICompatibleProvider::listModels(std::stop_token stop) const {
    auto key = StreamFrame::readAPIKey(*keys_, id_);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto fetched = StreamFrame::fetchJSON(baseURL_.appendingPath("models"), *session_, bearer(*key), listTimeout, id_,
                                          std::move(stop));
    if (!fetched) {
        return std::unexpected(fetched.error());
    }
    if (fetched->status != 200) {
        return std::unexpected(AIError::http(fetched->status, ""));
    }
    const Json json = StrictJSON::parseOrDiscarded(asText(fetched->body));
    // For an answer that is no object, data is just a placeholder; the test below must check
    // is_object before it looks at data.
    const auto data = json.is_object() ? json.find("data") : json.end();
    if (json.is_discarded() || !json.is_object() || data == json.end() || !data->is_array()) {
        return std::unexpected(JSONDecodingFailure{"the model list has no data"});
    }
    std::vector<std::string> ids;
    for (const Json& model : *data) {
        const auto modelID = model.is_object() ? model.find("id") : model.end();
        if (!model.is_object() || modelID == model.end() || !modelID->is_string()) {
            return std::unexpected(JSONDecodingFailure{"a listed model has no id"});
        }
        ids.push_back(modelID->get<std::string>());
    }
    return ids;
}

// Hosted services are judged from the stored key and the configured model, without a request. LM
// Studio is judged by a live listModels call, so this can block while the server is asked.
AIAvailability OpenAICompatibleProvider::availability() {
    if (id_ != AIProviderID::lmStudio) {
        auto key = StreamFrame::readAPIKey(*keys_, id_);
        if (!key) {
            return AIAvailability::unavailable(key.error().errorDescription());
        }
        // The outer result says whether the key store could be read, the inner optional whether it
        // holds a key; the two cases report different errors.
        if (!*key) {
            return AIAvailability::unavailable(AIError::missingAPIKey(id_).errorDescription());
        }
        if (model_.empty()) {
            return AIAvailability::unavailable(AIError::notConfigured(id_).errorDescription());
        }
        return AIAvailability::available();
    }
    const auto models = listModels();
    if (!models) {
        // The fallbacks serve the sentence only: a base URL with neither host nor port is shown as
        // localhost:1234.
        const std::string host = baseURL_.host().value_or("localhost");
        const int port = baseURL_.port().value_or(lmStudioDefaultPort);
        return AIAvailability::unavailable("LM Studio's server isn't running at " + host + ":" +
                                           NumberFormat::integer(port) + ".");
    }
    if (models->empty()) {
        return AIAvailability::unavailable("Load a model in LM Studio first.");
    }
    // With no configured model any loaded one will do, since makeRequest then takes the first in
    // the list.
    if (!model_.empty() && std::ranges::find(*models, model_) == models->end()) {
        return AIAvailability::unavailable("LM Studio doesn't have \u201C" + model_ + "\u201D loaded.");
    }
    return AIAvailability::available();
}

std::expected<HttpRequest, AIFailure> OpenAICompatibleProvider::makeRequest(const AIRequest& request,
                                                                            std::stop_token stop) const {
    auto key = StreamFrame::readAPIKey(*keys_, id_);
    if (!key) {
        return std::unexpected(key.error());
    }
    if (needsAPIKey(id_) && !*key) {
        return std::unexpected(AIError::missingAPIKey(id_));
    }
    // A local copy, because the method is const and a model picked from the list holds for this
    // request alone.
    std::string model = model_;
    if (model.empty()) {
        if (id_ != AIProviderID::lmStudio) {
            return std::unexpected(AIError::notConfigured(id_));
        }
        // The stop token is passed on, so the lookup made before the real request gets it too.
        auto models = listModels(stop);
        if (!models) {
            return std::unexpected(models.error());
        }
        if (models->empty()) {
            return std::unexpected(AIError::unavailable("Load a model in LM Studio first."));
        }
        // A blank id would pass the checks above and go out as an empty model name, so it counts
        // as not configured.
        if (models->front().empty()) {
            return std::unexpected(AIError::notConfigured(AIProviderID::lmStudio));
        }
        model = models->front();
    }
    const PromptLibrary::Messages messages = PromptLibrary::messages(request);

    HttpRequest http;
    http.url = baseURL_.appendingPath("chat/completions");
    http.method = "POST";
    http.timeout = id_ == AIProviderID::lmStudio ? localTimeout : hostedTimeout;
    // The limit is set as an idle one: 60 seconds for a hosted service, 180 for LM Studio, which
    // may run on a slow machine.
    http.timeoutKind = HttpRequest::Timeout::idle;
    http.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    // Checked apart from needsAPIKey: a key that isn't required is still sent when one is stored.
    if (*key) {
        http.headers.emplace_back("Authorization", "Bearer " + **key);
    }
    if (id_ == AIProviderID::openRouter) {
        http.headers.emplace_back("HTTP-Referer", TAVRA_OPENROUTER_REFERER);
        http.headers.emplace_back("X-Title", "Tavra");
    }
    Json body = {
        {"model", model},
        {"messages", Json::array({{{"role", "system"}, {"content", messages.system}},
                                  {{"role", "user"}, {"content", messages.user}}})},
        {"stream", true},
    };
    if (id_ == AIProviderID::lmStudio) {
        body["temperature"] = localTemperature;
    }
    // The replace handler swaps invalid UTF-8 in the prompt for U+FFFD; with the default handler
    // dump would throw.
    http.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return http;
}

std::unique_ptr<StreamDecoder> OpenAICompatibleProvider::makeDecoder() const {
    // Copied so that the lambda doesn't capture this; with handleEvent static, the callback
    // doesn't depend on the provider's lifetime.
    const AIProviderID id = id_;
    return std::make_unique<SSEStreamDecoder>(id, [id](const SSEEvent& event) { return handleEvent(event, id); });
}

StreamDecoder::Result OpenAICompatibleProvider::handleEvent(const SSEEvent& event, AIProviderID id) {
    const std::string_view data = trimmedSpaces(event.data);
    // The end marker is not JSON, so it must be caught before the parse, as must empty data;
    // otherwise both would be reported as an unexpected response.
    if (data == "[DONE]") {
        return std::vector{AIStreamEvent::done()};
    }
    if (data.empty()) {
        return std::vector<AIStreamEvent>();
    }
    const Json chunk = StrictJSON::parseOrDiscarded(data);
    if (chunk.is_discarded() || !chunk.is_object()) {
        return std::unexpected(AIError::unexpectedResponse(id));
    }
    // An error outranks any choices in the same chunk. A null error is ignored, and one that isn't
    // an object, such as a bare string, fails to decode and becomes an unexpected response.
    if (const auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
        auto detail = StreamErrorEnvelope::Detail::decode(*error);
        if (!detail) {
            return std::unexpected(AIError::unexpectedResponse(id));
        }
        return std::unexpected(AIError::provider(detail->message ? titleOf(id) + ": " + *detail->message
                                                                 : titleOf(id) + " stopped with an error."));
    }
    // The text of all choices is joined in order into one delta: contents "He" and "y" give a
    // single "Hey". Missing or null choices, delta or content add nothing, while a wrong JSON type
    // in any of them fails the whole chunk.
    std::string text;
    if (const auto choices = chunk.find("choices"); choices != chunk.end() && !choices->is_null()) {
        if (!choices->is_array()) {
            return std::unexpected(AIError::unexpectedResponse(id));
        }
        for (const Json& choice : *choices) {
            if (!choice.is_object()) {
                return std::unexpected(AIError::unexpectedResponse(id));
            }
            const auto delta = choice.find("delta");
            if (delta == choice.end() || delta->is_null()) {
                continue;
            }
            if (!delta->is_object()) {
                return std::unexpected(AIError::unexpectedResponse(id));
            }
            const auto content = delta->find("content");
            if (content == delta->end() || content->is_null()) {
                continue;
            }
            if (!content->is_string()) {
                return std::unexpected(AIError::unexpectedResponse(id));
            }
            text += content->get_ref<const std::string&>();
        }
    }
    // Chunks without text, such as one that carries just a role, produce no event, so consumers
    // don't see empty deltas.
    if (text.empty()) {
        return std::vector<AIStreamEvent>();
    }
    return std::vector{AIStreamEvent::delta(std::move(text))};
}

} // namespace orvel
