/*
 * Decides which clips a retention policy expires, and converts the policy to and from JSON.
 * expiredIDs() sorts the candidates by last use and feeds them to a Walk, whose running totals
 * make the order matter: each kept clip takes room from those after it. Decoding reads the limits
 * in turn and stops at the first error.
 */
#include "OrvelCore/Search/RetentionPolicy.h"

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/JsonDecoding.h"

#include <algorithm>

namespace orvel {
namespace {

constexpr double secondsPerDay = 86'400;

// A negative limit would expire every clip; it is read as no limit.
std::optional<double> limit(const std::optional<std::int64_t>& value) {
    if (!value || *value < 0)
        return std::nullopt;
    return static_cast<double>(*value);
}

} // namespace

RetentionPolicy RetentionPolicy::defaultPolicy() {
    return {90, 10'000, 2'147'483'648};
}

RetentionPolicy::Walk::Walk(const RetentionPolicy& policy, Date now)
    : count_(limit(policy.maxCount)), bytes_(limit(policy.maxBytes)) {
    // The cut-off is fixed once for the whole walk: 90 days puts it 7,776,000 seconds before now.
    if (const auto ageDays = limit(policy.maxAgeDays)) {
        cutoff_ = now.addingSeconds(-*ageDays * secondsPerDay);
    }
}

// Limits and sums in floating point: a huge setting or byte size cannot overflow, it only
// moves the cut-off past every clip.
bool RetentionPolicy::Walk::expires(Date lastUsedAt, std::int64_t byteSize) {
    const double size = static_cast<double>(byteSize);
    // Strictly earlier, so a clip last used exactly at the cut-off is kept.
    const bool tooOld = cutoff_ && lastUsedAt < *cutoff_;
    // Counts only clips already kept: with a limit of 2, the third finds 2 and expires.
    const bool tooMany = count_ && keptCount_ >= *count_;
    // Reaching the limit exactly is allowed: with a limit of 100 and 60 kept, a clip of 50
    // expires, and a following one of 40 still fits.
    const bool tooBig = bytes_ && keptBytes_ + size > *bytes_;
    if (tooOld || tooMany || tooBig) {
        return true;
    }
    keptCount_ += 1;
    keptBytes_ += size;
    return false;
}

std::vector<std::int64_t> RetentionPolicy::expiredIDs(std::span<const ClipHeader> headers, Date now) const {
    // Pointers into the caller's span, so sorting moves no headers.
    std::vector<const ClipHeader*> candidates;
    for (const ClipHeader& header : headers)
        if (!header.isPinned && !header.isProtected)
            candidates.push_back(&header);
    // Stable, so clips with equal times are walked in the order given.
    std::ranges::stable_sort(
        candidates, [](const ClipHeader* a, const ClipHeader* b) { return a->lastUsedAt > b->lastUsedAt; });

    Walk walk(*this, now);
    std::vector<std::int64_t> expired;
    for (const ClipHeader* header : candidates) {
        if (walk.expires(header->lastUsedAt, header->byteSize)) {
            expired.push_back(header->id);
        }
    }
    // The walk ran from newest to oldest; the result is promised the other way round.
    std::ranges::reverse(expired);
    return expired;
}

void to_json(nlohmann::json& json, const RetentionPolicy& policy) {
    json = nlohmann::json::object();
    // A limit of 0 counts as set and is written, as is a negative one.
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
    return RetentionPolicy{*maxAgeDays, *maxCount, *maxBytes};
}

void from_json(const nlohmann::json& json, RetentionPolicy& policy) {
    JsonDecoding::assignOrThrow(decodeRetentionPolicy(json), policy);
}

} // namespace orvel
