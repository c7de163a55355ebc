#pragma once

#include "OrvelCore/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>

namespace orvel {

// How much history is kept; a limit that is not set means no limit of that kind.
struct RetentionPolicy {
    std::optional<std::int64_t> maxAgeDays; // days
    std::optional<std::int64_t> maxCount;   // clips
    std::optional<std::int64_t> maxBytes;   // bytes

    // 90 days, 10,000 clips, 2 GiB.
    static RetentionPolicy defaultPolicy();

    friend bool operator==(const RetentionPolicy&, const RetentionPolicy&) = default;
};

// JSON form: an object with the optional number keys "maxAgeDays", "maxCount" and "maxBytes",
// each written only when set; {} is a policy without limits. A present key (null counts as
// absent) must hold a whole number within 64 bits.
void to_json(nlohmann::json& json, const RetentionPolicy& policy);
std::expected<RetentionPolicy, DecodingError> decodeRetentionPolicy(const nlohmann::json& json);
void from_json(const nlohmann::json& json, RetentionPolicy& policy); // throws DecodingFailure

} // namespace orvel
