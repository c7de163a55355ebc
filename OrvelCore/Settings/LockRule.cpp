#include "OrvelCore/Settings/LockRule.h"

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

} // namespace orvel

std::size_t std::hash<orvel::LockRule>::operator()(const orvel::LockRule& rule) const {
    return orvel::ModelValues::hashAll(rule.id, rule.kind, rule.bundleID, rule.appName);
}
