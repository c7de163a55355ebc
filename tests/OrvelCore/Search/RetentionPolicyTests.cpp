/*
 * Runs a retention policy over clips last used a given number of days before a fixed now, and
 * compares the returned ids in exact order. A clip stays if it meets the age, count and size
 * limits, and an unset limit does not bind. Pinned and protected clips are held back from expiry
 * and take no share of the count or size.
 */
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Search/RetentionPolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace orvel {
namespace {

const Date now{700'000'000};
constexpr double day = 86'400;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// A clip carries one flag, so no case is both pinned and protected. The longer name is needed
// because protected is a C++ keyword.
enum Flag { none, pinned, protectedClip };

struct Clip {
    std::int64_t id;
    // Fractions are allowed: 0.001 is 86.4 seconds, enough to miss an age limit of 0.
    double daysAgo;
    std::int64_t bytes = 10;
    Flag flag = none;
};

std::vector<ClipHeader> headers(const std::vector<Clip>& clips) {
    std::vector<ClipHeader> out;
    for (const auto& c : clips) {
        ClipHeader h;
        h.id = c.id;
        h.lastUsedAt = now.addingSeconds(-c.daysAgo * day);
        h.byteSize = c.bytes;
        h.isPinned = c.flag == pinned;
        h.isProtected = c.flag == protectedClip;
        out.push_back(h);
    }
    return out;
}

struct Case {
    std::string_view name;
    // Braced values are in the order days, count, bytes, and std::nullopt leaves that limit out.
    RetentionPolicy policy;
    std::vector<Clip> clips;
    // Order matters: the least recently used id comes first, and among equal times the later input
    // does.
    std::vector<std::int64_t> expired;
};

TEST(RetentionPolicy, ExpiresByAgeCountAndSize) {
    const RetentionPolicy noLimits{};
    // In the greedy size case 60 fits, 60 + 50 = 110 exceeds 100 and expires, then 60 + 40 = 100
    // still fits, so one refusal does not end the filling. In the huge limits case the first clip
    // uses up the whole int64 range, so adding the second must not wrap round and let it stay.
    const Case cases[] = {
        {"empty list", RetentionPolicy::defaultPolicy(), {}, {}},
        {"pinned and protected only",
         {0, 0, 0},
         {{1, 400, 1 << 30, pinned}, {2, 400, 1 << 30, protectedClip}},
         {}},
        {"no limits", noLimits, {{1, 1e6, int64Max}, {2, 0}}, {}},
        {"count 0", {std::nullopt, 0, std::nullopt}, {{1, 3}, {2, 1}, {3, 2}}, {1, 3, 2}},
        {"age 0 keeps a use exactly now",
         {0, std::nullopt, std::nullopt},
         {{1, 0}, {2, 0.001}, {3, 5}},
         {3, 2}},
        {"age: the cutoff itself stays",
         {30, std::nullopt, std::nullopt},
         {{1, 29}, {2, 30}, {3, 30.01}},
         {3}},
        {"size fills greedily from the most recent",
         {std::nullopt, std::nullopt, 100},
         {{1, 1, 60}, {2, 2, 50}, {3, 3, 40}},
         {2}},
        {"size: one clip over the limit", {std::nullopt, std::nullopt, 100}, {{1, 0, 101}}, {1}},
        {"size 0 keeps empty clips", {std::nullopt, std::nullopt, 0}, {{1, 1, 0}, {2, 2, 1}, {3, 3, 0}}, {2}},
        {"count ties: later input expires",
         {std::nullopt, 1, std::nullopt},
         {{1, 5}, {2, 5}, {3, 5}},
         {3, 2}},
        {"pinned and protected count toward nothing",
         {10, 1, 15},
         {{1, 500, 1'000, pinned}, {2, 0, 1'000, protectedClip}, {3, 1, 10}, {4, 2, 10}},
         {4}},
        // A negative limit can only come from a damaged setting: it means no limit.
        {"negative limits", {-1, -5, -1}, {{1, 3}, {2, 400}}, {}},
        {"huge limits", {int64Max, int64Max, int64Max}, {{1, 1e9, int64Max}, {2, 1e9, int64Max}}, {2}},
        {"most negative age",
         {std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt},
         {{1, 3}},
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.policy.expiredIDs(headers(c.clips), now), c.expired) << c.name;
}

TEST(RetentionPolicy, DefaultPolicyDropsOnlyTheOldestOfTenThousandAndOne) {
    std::vector<Clip> clips;
    // Each id is 1/200 day older than the one before, so id 10'000, at 50 days, is the oldest.
    for (std::int64_t i = 0; i < 10'001; ++i)
        clips.push_back({i, static_cast<double>(i) / 200, 100'000}); // all within 51 days, about 1 GB
    EXPECT_EQ(RetentionPolicy::defaultPolicy().expiredIDs(headers(clips), now),
              std::vector<std::int64_t>{10'000});
}

} // namespace
} // namespace orvel
