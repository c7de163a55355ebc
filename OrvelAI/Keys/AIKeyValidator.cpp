/*
 * Judges a typed key by a single GET to its provider. check trims the key, gets path and headers
 * from probeFor, passes the request through the secrets guard and only then sends it. A 2xx body
 * goes through modelNames into compareModels, which looks for the configured models in it; other
 * status codes map straight to an outcome. Nothing is kept between calls.
 */
#include "OrvelAI/Keys/AIKeyValidator.h"

#include "OrvelAI/Providers/StreamFrame.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace orvel::AIKeyValidator {
namespace {

using Json = nlohmann::json;
using Outcome = AIKeyCheck::Outcome;

// A fixed number of bullets, so the masked form does not reveal how long the hidden part is.
constexpr std::string_view bullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::string_view geminiModelPrefix = "models/";

// The path is relative to the provider's base URL, and the query carries no leading question mark,
// since probeURL picks the separator.
struct Probe {
    std::string path;
    std::optional<std::string> query;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Nothing means that the provider has no key to test. check calls this before it rejects a blank
// key, so an empty key must be harmless here.
std::optional<Probe> probeFor(AIProviderID id, const std::string& key) {
    switch (id) {
    case AIProviderID::openAI:
    case AIProviderID::lmStudio: {
        Probe probe{"models", std::nullopt, {}};
        // LM Studio may run without a key; the header is then left out rather than sent with an
        // empty token.
        if (!key.empty()) {
            probe.headers.emplace_back("Authorization", "Bearer " + key);
        }
        return probe;
    }
    case AIProviderID::anthropic:
        return Probe{"models", "limit=1000", {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}}};
    case AIProviderID::gemini: return Probe{"models", "pageSize=1000", {{"x-goog-api-key", key}}};
    case AIProviderID::openRouter: return Probe{"key", std::nullopt, {{"Authorization", "Bearer " + key}}};
    case AIProviderID::onDevice:
    case AIProviderID::ollama:
    case AIProviderID::orvelCloud: break;
    }
    return std::nullopt;
}

// Adds the query by hand: a base that already has one gets "&limit=1000", any other "?limit=1000".
// The fragment is cut first, as text added behind it would never reach the server. If the joined
// text does not parse, the URL without the query is used.
Url probeURL(const Url& base, const Probe& probe) {
    Url url = base.appendingPath(probe.path);
    if (!probe.query) {
        return url;
    }
    const std::string& text = url.absoluteString();
    const std::size_t fragment = text.find('#');
    const std::string head = text.substr(0, fragment);
    const std::string joined = head + (url.query() ? "&" : "?") + *probe.query;
    return Url::parse(joined).value_or(url);
}

// How a transfer that got no answer is told to the user.
std::string describe(const HttpError& error) {
    using Kind = HttpError::Kind;
    switch (error.kind) {
    case Kind::cancelled: return "The check was cancelled.";
    case Kind::cannotConnectToHost: return "The server refused the connection.";
    case Kind::cannotFindHost: return "No server with that name was found.";
    case Kind::notConnectedToInternet: return "You're offline.";
    case Kind::networkConnectionLost: return "The connection was lost.";
    case Kind::timedOut: return "The server didn't answer in time.";
    case Kind::other: break;
    }
    // Only the unclassified kind falls through to curl's own text.
    return error.description.empty() ? std::string("The request failed.") : error.description;
}

// "“a” and “b”" or "a and b".
std::string joinedNames(const std::vector<std::string>& names, bool quoted) {
    // Reads well for the one or two names that the two tiers can yield; a third would give "a and
    // b and c".
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            joined += " and ";
        }
        joined += quoted ? "\u201C" + names[i] + "\u201D" : names[i];
    }
    return joined;
}

// Called only after a 2xx answer, so the key counts as working in every branch. Without a readable
// list nothing is said about the models.
AIKeyCheck compareModels(AIProviderID id, const std::optional<std::set<std::string>>& offered,
                         const AIProviderSettings& settings) {
    if (!offered) {
        return {Outcome::valid, "The key works."};
    }
    // A set, so a model chosen for both tiers is named once. With "m1" and "m2" configured and
    // only "m1" offered, missing holds "m2" and the singular wording is used. Tiers without a
    // model are skipped.
    std::set<std::string> configured;
    for (const AIModelTier tier : {AIModelTier::fast, AIModelTier::smart}) {
        if (std::string model = settings.model(id, tier); !model.empty()) {
            configured.insert(std::move(model));
        }
    }
    std::vector<std::string> missing;
    std::ranges::copy_if(configured, std::back_inserter(missing),
                         [&](const std::string& model) { return !offered->contains(model); });
    if (!missing.empty()) {
        return {Outcome::warning, "The key works, but " + joinedNames(missing, true) + " " +
                                      (missing.size() == 1 ? "isn\u2019t" : "aren\u2019t") +
                                      " in this account\u2019s model list. Check the model names below."};
    }
    if (!configured.empty()) {
        const std::vector<std::string> names(configured.begin(), configured.end());
        return {Outcome::valid, "The key works, and " + joinedNames(names, false) + " " +
                                    (names.size() == 1 ? "is" : "are") + " available."};
    }
    return {Outcome::valid, "The key works."};
}

} // namespace

// An empty array gives an empty set, which makes each configured model count as missing; nothing
// at all means that the list could not be judged. One entry that is not an object rejects the
// whole list, while an object without a string name is merely skipped.
std::optional<std::set<std::string>> modelNames(AIProviderID id, std::string_view body) {
    const char* member = nullptr;
    const char* field = nullptr;
    switch (id) {
    case AIProviderID::openAI:
    case AIProviderID::anthropic:
    case AIProviderID::lmStudio:
        member = "data";
        field = "id";
        break;
    case AIProviderID::gemini:
        member = "models";
        field = "name";
        break;
    default: return std::nullopt;
    }
    const Json json = StrictJSON::parseOrDiscarded(body);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto list = json.find(member);
    if (list == json.end() || !list->is_array() ||
        !std::ranges::all_of(*list, [](const Json& entry) { return entry.is_object(); })) {
        return std::nullopt;
    }
    std::set<std::string> names;
    for (const Json& entry : *list) {
        const auto name = entry.find(field);
        if (name == entry.end() || !name->is_string()) {
            continue;
        }
        std::string text = name->get<std::string>();
        // Gemini lists "models/abc" where the comparison needs "abc".
        if (id == AIProviderID::gemini && text.starts_with(geminiModelPrefix)) {
            text.erase(0, geminiModelPrefix.size());
        }
        names.insert(std::move(text));
    }
    return names;
}

AIKeyCheck check(AIProviderID id, std::string_view typed, const AIProviderSettings& settings,
                 const HttpSession& session, std::stop_token stop) {
    // Trimmed before the headers are built, since a line break pasted with the key would otherwise
    // end up inside a header value.
    const std::string key(Text::trimmed(typed));
    const std::string providerTitle(title(id));
    const auto probe = probeFor(id, key);
    if (key.empty() && id != AIProviderID::lmStudio) {
        return {Outcome::invalid, "Paste a key first."};
    }
    if (!probe) {
        return {Outcome::unreachable, providerTitle + " doesn't use an API key."};
    }

    HttpRequest request{probeURL(settings.baseURL(id), *probe), "GET", probe->headers, {}, probeTimeout,
                        HttpRequest::Timeout::total, false};
    // Plain http to another machine would show the key to the network.
    if (auto guarded = StreamFrame::guardSecrets(request, id); !guarded) {
        return {Outcome::unreachable, guarded.error().errorDescription()};
    }
    std::string body;
    bool bodyComplete = true;
    const auto status = session.send(
        request,
        [&](int code, ByteView block) {
            // Only a 2xx body is read, and only up to the size any model list has.
            if (code < 200 || code > 299) {
                return false;
            }
            // Tested before appending, so the body never grows past the limit. Stopping here still
            // yields the 2xx status, and the flag keeps the cut text from being parsed.
            if (body.size() + block.size() > StreamFrame::maximumFetchBytes) {
                bodyComplete = false;
                return false;
            }
            body.append(asText(block));
            return true;
        },
        stop);
    // Reached only when there was no HTTP answer; an error status counts as an answer and is
    // judged below.
    if (!status) {
        return {Outcome::unreachable, "Couldn\u2019t reach " + providerTitle + ": " + describe(status.error())};
    }
    const int code = *status;
    const std::string number = NumberFormat::integer(code);
    if (code >= 200 && code <= 299) {
        return compareModels(id, bodyComplete ? modelNames(id, body) : std::nullopt, settings);
    }
    switch (code) {
    case 401:
    case 403:
        return {Outcome::invalid, providerTitle + " rejected this key (" + number +
                                      "). Check that you copied all of it, and that it hasn\u2019t been revoked."};
    // The provider recognised the key but will not serve it now, hence a warning instead of a
    // rejection.
    case 402: return {Outcome::warning, "The key works, but the account has no credit left (402)."};
    case 429:
        return {Outcome::warning, "The key works, but " + providerTitle +
                                      " is rate-limiting it or the account is out of credit (429)."};
    // Gemini answers a bad key with 400; for the others that code says nothing about the key and
    // gets the general sentence.
    case 400:
        if (id == AIProviderID::gemini) {
            return {Outcome::invalid, "Gemini rejected this key. Check that you copied all of it."};
        }
        break;
    default: break;
    }
    // Redirects also end here, because the session returns a 3xx as it is.
    return {Outcome::unreachable, providerTitle + " answered with an error (" + number + "). Try again in a moment."};
}

// Under 13 characters only the last two show. From 13 on a quarter leads, at most eight, and four
// follow: 13 characters show 3 and 4, while 40 show 8 and 4, since 40 / 4 = 10 is capped.
std::string masked(std::string_view key) {
    const std::string_view trimmed = Text::trimmed(key);
    const std::size_t count = Text::characterCount(trimmed);
    if (count < 13) {
        return std::string(bullets) + std::string(Text::suffixCharacters(trimmed, 2));
    }
    const std::size_t lead = std::min<std::size_t>(count / 4, 8);
    return std::string(Text::prefixCharacters(trimmed, lead)) + std::string(bullets) +
           std::string(Text::suffixCharacters(trimmed, 4));
}

} // namespace orvel::AIKeyValidator
