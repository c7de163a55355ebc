#include "OrvelCore/Settings/LockRule.h"

#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

namespace orvel {
namespace {

JsonDecoding::Result<Uuid> readUuid(const nlohmann::json& value) {
    auto text = JsonDecoding::readString(value);
    if (!text)
        return std::unexpected(text.error());
    if (auto uuid = Uuid::fromString(*text))
        return *uuid;
    return std::unexpected(DecodingError::dataCorrupted);
}

} // namespace

bool LockRule::matches(const ClipHeader& header) const {
    if (kind && header.kind != *kind)
        return false;
    if (bundleID)
        return header.source.bundleID == bundleID;
    return kind.has_value(); // a rule with neither kind nor application matches nothing
}

void to_json(nlohmann::json& json, const LockRule& rule) {
    json = nlohmann::json{{"id", rule.id.uuidString()}};
    if (rule.kind)
        json["kind"] = std::string(rawValue(*rule.kind));
    if (rule.bundleID)
        json["bundleID"] = *rule.bundleID;
    if (rule.appName)
        json["appName"] = *rule.appName;
}

std::expected<LockRule, DecodingError> decodeLockRule(const nlohmann::json& json) {
    using namespace JsonDecoding;
    if (auto object = requireObject(json); !object)
        return std::unexpected(object.error());
    auto id = requiredField(json, "id", readUuid);
    if (!id)
        return std::unexpected(id.error());
    auto kind = optionalField(json, "kind", decodeClipKind);
    if (!kind)
        return std::unexpected(kind.error());
    auto bundleID = optionalField(json, "bundleID", readString);
    if (!bundleID)
        return std::unexpected(bundleID.error());
    auto appName = optionalField(json, "appName", readString);
    if (!appName)
        return std::unexpected(appName.error());
    return LockRule{*id, *kind, std::move(*bundleID), std::move(*appName)};
}

void from_json(const nlohmann::json& json, LockRule& rule) {
    JsonDecoding::assignOrThrow(decodeLockRule(json), rule);
}

namespace {

std::string_view problemText(DecodingError error) {
    switch (error) {
    case DecodingError::keyNotFound: return "its id is missing";
    case DecodingError::typeMismatch: return "a field has the wrong type";
    case DecodingError::dataCorrupted: return "a field holds a value no rule can have";
    }
    return "it cannot be read";
}

std::string dumped(const nlohmann::json& json) {
    // Ill-formed UTF-8 in a name becomes U+FFFD rather than losing the whole list.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

LockRuleList LockRuleList::decode(std::string_view stored) {
    LockRuleList list;
    const auto json = StrictJSON::parse(stored);
    if (!json) {
        list.unreadable.push_back({dumped(nlohmann::json(std::string(stored))), "the stored rules are not valid JSON"});
        return list;
    }
    if (!json->is_array()) {
        list.unreadable.push_back({dumped(*json), "the stored rules are not a list"});
        return list;
    }
    for (const auto& element : *json) {
        if (auto rule = decodeLockRule(element)) {
            list.rules.push_back(std::move(*rule));
        } else {
            list.unreadable.push_back({dumped(element), std::string(problemText(rule.error()))});
        }
    }
    return list;
}

std::string LockRuleList::encode() const {
    nlohmann::json array = nlohmann::json::array();
    for (const LockRule& rule : rules) {
        array.push_back(rule);
    }
    for (const UnreadableLockRule& kept : unreadable) {
        // Always valid: it was written by dumped() above.
        array.push_back(nlohmann::json::parse(kept.json, nullptr, false));
    }
    return dumped(array);
}

} // namespace orvel

std::size_t std::hash<orvel::LockRule>::operator()(const orvel::LockRule& rule) const {
    return orvel::ModelValues::hashAll(rule.id, rule.kind, rule.bundleID, rule.appName);
}
