#include "OrvelCore/Secrets/SensitivePattern.h"

#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Secrets/SensitiveDetector.h"

namespace orvel {

SensitivePattern::SensitivePattern(SensitiveKind kind, std::string name, std::string regex)
    : kind_(kind), name_(std::move(name)), regex_(std::move(regex)),
      compiled_(SensitiveDetector::compile(regex_, name_)) {}

void to_json(nlohmann::json& json, const SensitivePattern& pattern) {
    json = nlohmann::json{
        {"kind", rawValue(pattern.kind())}, {"name", pattern.name()}, {"regex", pattern.regex()}};
}

std::expected<SensitivePattern, DecodingError> decodeSensitivePattern(const nlohmann::json& json) {
    using namespace JsonDecoding;
    if (auto object = requireObject(json); !object)
        return std::unexpected(object.error());
    auto kind = requiredField(json, "kind", decodeSensitiveKind);
    if (!kind)
        return std::unexpected(kind.error());
    auto name = requiredField(json, "name", readString);
    if (!name)
        return std::unexpected(name.error());
    auto regex = requiredField(json, "regex", readString);
    if (!regex)
        return std::unexpected(regex.error());
    return SensitivePattern(*kind, std::move(*name), std::move(*regex));
}

} // namespace orvel
