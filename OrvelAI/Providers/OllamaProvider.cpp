/*
 * Talks to an Ollama server: it lists the installed models, builds a chat request and decodes the
 * answer, one JSON object per line. availability and makeRequest share installedModels, and both
 * accept an empty configured model, for which the first listed one is used. With a configured
 * model, makeRequest sends no listing request. The decoder's feed keeps nothing between lines.
 */
#include "OrvelAI/Providers/OllamaProvider.h"

#include "OrvelAI/Prompts/PromptLibrary.h"
#include "OrvelAI/Providers/JSONMembers.h"
#include "OrvelAI/Providers/ModelList.h"
#include "OrvelAI/Settings/AIProviderSettings.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvel {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using JSONMembers::Type;

// Bounds the listing call alone; the chat request uses timeout_.
constexpr std::chrono::milliseconds listTimeout = 3s;
constexpr double temperature = 0.3;
constexpr int defaultPort = 11434;

// Gives a name without a tag the tag ":latest" so that both forms compare equal: "llama3" matches
// "llama3:latest" but not "llama3:8b". A name that has a colon stays as it is.
std::string canonicalModel(std::string_view name) {
    return name.find(':') == std::string_view::npos ? std::string(name) + ":latest" : std::string(name);
}

std::string pullCommand(std::string_view model) {
    return "Run `ollama pull " + std::string(model) + "`.";
}

} // namespace

OllamaProvider::OllamaProvider(Url baseURL, std::string model, std::shared_ptr<const HttpSession> session,
                               std::chrono::milliseconds timeout)
    : baseURL_(std::move(baseURL)), model_(std::move(model)), session_(std::move(session)),
      timeout_(timeout) {}

bool OllamaProvider::modelMatches(std::string_view configured, std::string_view installed) {
    return canonicalModel(configured) == canonicalModel(installed);
}

std::expected<std::vector<std::string>, AIFailure>
OllamaProvider::installedModels(std::stop_token stop) const {
    return ModelList::fetch(baseURL_.appendingPath("api/tags"), *session_, {}, listTimeout, id(),
                            {"models", "name"}, std::move(stop));
}

// Sends a listing request and waits for it, so it can block the caller. The checks go from the
// general to the specific: the server answers, it has a model, it has the configured one.
AIAvailability OllamaProvider::availability() {
    const auto models = installedModels();
    if (!models) {
        const std::string host = baseURL_.host().value_or("localhost");
        const int port = baseURL_.port().value_or(defaultPort);
        return AIAvailability::unavailable("Ollama isn't running at " + host + ":" +
                                           NumberFormat::integer(port) + ".");
    }
    if (models->empty()) {
        const auto& defaults = AIProviderSettings::defaultModels();
        const auto builtIn = defaults.find(AIProviderID::ollama);
        return AIAvailability::unavailable("No Ollama models installed. " +
                                           pullCommand(builtIn == defaults.end() ? "" : builtIn->second));
    }
    // An empty model is fine once the list has an entry, because makeRequest then takes the first.
    if (model_.empty() || std::ranges::any_of(*models, [&](const std::string& installed) {
            return modelMatches(model_, installed);
        })) {
        return AIAvailability::available();
    }
    return AIAvailability::unavailable("\u201C" + model_ + "\u201D isn't installed. " + pullCommand(model_));
}

std::expected<HttpRequest, AIFailure> OllamaProvider::makeRequest(const AIRequest& request,
                                                                  std::stop_token stop) const {
    // A local copy, so model_ stays empty and the list is fetched again for each request; a
    // changed list takes effect at the next one.
    std::string model = model_;
    if (model.empty()) {
        auto models = installedModels(std::move(stop));
        if (!models) {
            return std::unexpected(models.error());
        }
        // Must precede front(), which is undefined on an empty vector. The list can be empty here
        // even after availability succeeded, as models may be removed in between.
        if (models->empty()) {
            return std::unexpected(AIError::unavailable("No Ollama models installed."));
        }
        model = models->front();
    }
    const PromptLibrary::Messages messages = PromptLibrary::messages(request);

    HttpRequest http;
    http.url = baseURL_.appendingPath("api/chat");
    http.method = "POST";
    http.timeout = timeout_;
    http.timeoutKind = HttpRequest::Timeout::idle;
    http.headers = {{"Content-Type", "application/json"}, {"Accept", "application/x-ndjson"}};
    // Json::array spells out the list, because nlohmann reads a braced list of pairs that start
    // with a string as an object, which is how the inner braces become objects.
    const Json body = {
        {"model", model},
        {"messages", Json::array({{{"role", "system"}, {"content", messages.system}},
                                  {{"role", "user"}, {"content", messages.user}}})},
        {"stream", true},
        {"options", {{"temperature", temperature}}},
    };
    // Invalid UTF-8 in the messages is replaced by U+FFFD; the default handler would throw.
    http.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return http;
}

AIError OllamaProvider::httpFailure(int status, ByteView body) const {
    const StreamFrame::ErrorBody parsed = StreamFrame::parseErrorBody(body);
    // Both the status and the wording are required, since a 404 can also come from a wrong path.
    // The message "model 'x' not found" becomes "Ollama: model 'x' not found." followed by the
    // pull command.
    if (status == 404 && parsed.message && parsed.message->find("not found") != std::string::npos) {
        return AIError::unavailable("Ollama: " + *parsed.message + ". " + pullCommand(model_));
    }
    return StreamFrame::mapHTTPFailure(status, body, id());
}

StreamDecoder::Result OllamaProvider::NDJSONDecoder::feed(std::string_view line) {
    const std::string_view trimmed = Text::trimmedSpacesAndTabs(line);
    if (trimmed.empty()) {
        return std::vector<AIStreamEvent>();
    }
    const auto unexpected = [] { return std::unexpected(AIError::unexpectedResponse(AIProviderID::ollama)); };
    const Json json = StrictJSON::parseOrDiscarded(trimmed);
    if (json.is_discarded() || !json.is_object()) {
        return unexpected();
    }
    // The types of all three members are checked before one is used, so {"error": 5} is an
    // unexpected response and not a provider error.
    const auto message = JSONMembers::optional(json, "message", Type::object);
    const auto done = JSONMembers::optional(json, "done", Type::boolean);
    const auto error = JSONMembers::optionalString(json, "error");
    if (!message || !done || !error) {
        return unexpected();
    }
    std::optional<std::string> content;
    if (*message) {
        auto read = JSONMembers::optionalString(**message, "content");
        if (!read) {
            return unexpected();
        }
        content = std::move(*read);
    }
    // An error outranks content in the same line: that text is dropped.
    if (*error) {
        return std::unexpected(AIError::provider("Ollama: " + **error));
    }
    std::vector<AIStreamEvent> events;
    // A closing line such as {"message":{"content":""},"done":true} yields the done event alone,
    // with no empty delta before it.
    if (content && !content->empty()) {
        events.push_back(AIStreamEvent::delta(std::move(*content)));
    }
    // Added after the text, because the reader stops at a done event. A done that is false or
    // absent leaves the stream open.
    if (*done && (*done)->get<bool>()) {
        events.push_back(AIStreamEvent::done());
    }
    return events;
}

} // namespace orvel
