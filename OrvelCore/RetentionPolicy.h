#pragma once

#include "OrvelCore/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace orvel {

class ClipHeader;
struct Date;

// The user's limits on how long, how many and how much history is kept. An absent limit, and
// a negative one (which only a damaged setting can hold), means no limit of that kind.
// Pinned and protected clips are never expired and count toward no limit.
struct RetentionPolicy {
    std::optional<std::int64_t> maxAgeDays; // since last use, in days of 86,400 s
    std::optional<std::int64_t> maxCount;
    std::optional<std::int64_t> maxBytes; // sum of byteSize

    // 90 days, 10,000 clips, 2 GiB.
    static const RetentionPolicy defaultPolicy;

    // The ids to delete, least recently used first. The count and size limits are filled from
    // the most recent clip on; a clip that does not fit is dropped but an older, smaller one
    // that fits is kept.
    std::vector<std::int64_t> expiredIDs(std::span<const ClipHeader> headers, Date now) const;

    friend bool operator==(const RetentionPolicy&, const RetentionPolicy&) = default;
};

// JSON form: "maxAgeDays", "maxCount", "maxBytes", each written only when present; a missing
// key or null reads as absent, a value of another type fails the read.
void to_json(nlohmann::json& json, const RetentionPolicy& policy);
std::expected<RetentionPolicy, DecodingError> decodeRetentionPolicy(const nlohmann::json& json);
void from_json(const nlohmann::json& json, RetentionPolicy& policy); // throws DecodingFailure

} // namespace orvel
