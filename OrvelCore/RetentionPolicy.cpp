#include "OrvelCore/RetentionPolicy.h"

#include "OrvelCore/ExactInteger.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvel {
namespace {

std::optional<std::int64_t> optionalLimit(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    const auto number = exactInt64(*found);
    if (!number) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a whole number", &*found);
    }
    return number;
}

} // namespace

RetentionPolicy RetentionPolicy::defaultPolicy() {
    return {90, 10'000, 2'147'483'648};
}

void to_json(nlohmann::json& json, const RetentionPolicy& policy) {
    json = nlohmann::json::object();
    if (policy.maxAgeDays) {
        json["maxAgeDays"] = *policy.maxAgeDays;
    }
    if (policy.maxCount) {
        json["maxCount"] = *policy.maxCount;
    }
    if (policy.maxBytes) {
        json["maxBytes"] = *policy.maxBytes;
    }
}

void from_json(const nlohmann::json& json, RetentionPolicy& policy) {
    if (!json.is_object()) {
        throw nlohmann::json::type_error::create(302, "a retention policy is an object", &json);
    }
    policy = {optionalLimit(json, "maxAgeDays"), optionalLimit(json, "maxCount"), optionalLimit(json, "maxBytes")};
}

} // namespace orvel
