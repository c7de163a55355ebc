/*
 * Supplies the default retention limits and converts a policy to and from JSON. Decoding requires
 * an object, then reads the limits in turn and stops at the first error, so a policy comes back
 * only when all three reads succeeded.
 */
#include "OrvelCore/RetentionPolicy.h"

#include "OrvelCore/JsonDecoding.h"

namespace orvel {

RetentionPolicy RetentionPolicy::defaultPolicy() {
    return {90, 10'000, 2'147'483'648};
}

void to_json(nlohmann::json& json, const RetentionPolicy& policy) {
    json = nlohmann::json::object();
    // Tests whether the limit is set, not its value: a limit of 0 is written as 0.
    if (policy.maxAgeDays)
        json["maxAgeDays"] = *policy.maxAgeDays;
    if (policy.maxCount)
        json["maxCount"] = *policy.maxCount;
    if (policy.maxBytes)
        json["maxBytes"] = *policy.maxBytes;
}

std::expected<RetentionPolicy, DecodingError> decodeRetentionPolicy(const nlohmann::json& json) {
    using namespace JsonDecoding;
    if (auto object = requireObject(json); !object)
        return std::unexpected(object.error());
    auto maxAgeDays = optionalField(json, "maxAgeDays", readInteger);
    if (!maxAgeDays)
        return std::unexpected(maxAgeDays.error());
    auto maxCount = optionalField(json, "maxCount", readInteger);
    if (!maxCount)
        return std::unexpected(maxCount.error());
    auto maxBytes = optionalField(json, "maxBytes", readInteger);
    if (!maxBytes)
        return std::unexpected(maxBytes.error());
    // Each result wraps an optional, so one dereference passes on either the limit or its absence.
    return RetentionPolicy{*maxAgeDays, *maxCount, *maxBytes};
}

void from_json(const nlohmann::json& json, RetentionPolicy& policy) {
    JsonDecoding::assignOrThrow(decodeRetentionPolicy(json), policy);
}

} // namespace orvel
