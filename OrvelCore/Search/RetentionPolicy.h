#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace orvel {

class ClipHeader;

// How much history is kept; a limit that is not set means no limit of that kind.
struct RetentionPolicy {
    std::optional<std::int64_t> maxAgeDays; // days
    std::optional<std::int64_t> maxCount;   // clips
    std::optional<std::int64_t> maxBytes;   // bytes

    // 90 days, 10,000 clips, 2 GiB.
    static RetentionPolicy defaultPolicy();

    // The ids to delete, least recently used first. Pinned and protected clips are never
    // expired and count toward no limit. The count and size limits are filled from the most
    // recent clip on: a clip that does not fit is dropped, an older, smaller one that fits is
    // kept. A negative limit, which only a damaged setting can hold, counts as no limit.
    std::vector<std::int64_t> expiredIDs(std::span<const ClipHeader> headers, Date now) const;

    // The same decision one clip at a time, for a caller that reads the candidates in order
    // itself (unpinned, unprotected clips, most recently used first) and need not hold them all.
    class Walk {
    public:
        Walk(const RetentionPolicy& policy, Date now);
        // Whether the policy expires the next clip; a kept one counts toward the limits.
        bool expires(Date lastUsedAt, std::int64_t byteSize);

    private:
        std::optional<Date> cutoff_;
        std::optional<double> count_;
        std::optional<double> bytes_;
        double keptCount_ = 0;
        double keptBytes_ = 0;
    };

    friend bool operator==(const RetentionPolicy&, const RetentionPolicy&) = default;
};

// JSON form: an object with the optional number keys "maxAgeDays", "maxCount" and "maxBytes",
// each written only when set; {} is a policy without limits. A present key (null counts as
// absent) must hold a whole number within 64 bits.
void to_json(nlohmann::json& json, const RetentionPolicy& policy);
std::expected<RetentionPolicy, DecodingError> decodeRetentionPolicy(const nlohmann::json& json);
void from_json(const nlohmann::json& json, RetentionPolicy& policy); // throws DecodingFailure

} // namespace orvel
