/*
 * Fetches a model listing and checks it in stages: transport, status, outer shape, then the
 * entries. The result is all or nothing, since one malformed entry discards the names read before
 * it.
 */
#include "OrvelAI/Providers/ModelList.h"

#include "OrvelAI/Providers/StreamFrame.h"
#include "OrvelCore/Base/StrictJSON.h"

#include <nlohmann/json.hpp>

namespace orvel::ModelList {

std::expected<std::vector<std::string>, AIFailure>
fetch(const Url& url, const HttpSession& session,
      const std::vector<std::pair<std::string, std::string>>& headers, std::chrono::milliseconds timeout,
      AIProviderID id, Shape shape, std::stop_token stop) {
    using Json = nlohmann::json;
    auto fetched = StreamFrame::fetchJSON(url, session, headers, timeout, id, std::move(stop));
    if (!fetched) {
        return std::unexpected(fetched.error());
    }
    // Other 2xx codes fail as well, for instance 204.
    if (fetched->status != 200) {
        return std::unexpected(AIError::http(fetched->status, ""));
    }
    const Json json = StrictJSON::parseOrDiscarded(asText(fetched->body));
    const auto list = json.is_object() ? json.find(shape.list) : json.end();
    // Text that did not parse is not an object either, so it fails here too. The order of the
    // tests matters: list is dereferenced only once it is known to point at a member.
    if (!json.is_object() || list == json.end() || !list->is_array()) {
        return std::unexpected(JSONDecodingFailure{std::string("the model list has no ") + shape.list});
    }
    std::vector<std::string> names;
    for (const Json& model : *list) {
        const auto name = model.is_object() ? model.find(shape.name) : model.end();
        if (!model.is_object() || name == model.end() || !name->is_string()) {
            return std::unexpected(JSONDecodingFailure{std::string("a listed model has no ") + shape.name});
        }
        names.push_back(name->get<std::string>());
    }
    return names;
}

} // namespace orvel::ModelList
