#include "OrvelAI/Prompts/CreditEstimator.h"

#include "OrvelCore/Base/Text.h"

#include <algorithm>

namespace orvel::CreditEstimator {
namespace {

constexpr std::int64_t freeLength = 8'000;       // UTF-16 code units covered by one credit
constexpr std::int64_t unitsPerToken = 4;
constexpr std::int64_t tokensPerCredit = 2'000;
constexpr std::int64_t maximumCredits = 4;
constexpr std::int64_t smartMultiplier = 3;

// For a >= 0 and b > 0, without the overflow of (a + b - 1) / b near the top of the range.
constexpr std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

} // namespace

std::int64_t credits(std::int64_t length, AIModelTier tier) {
    const std::int64_t n = std::max<std::int64_t>(length, 0);
    const std::int64_t base =
        n <= freeLength ? 1 : std::min(ceilDiv(ceilDiv(n, unitsPerToken), tokensPerCredit), maximumCredits);
    return tier == AIModelTier::smart ? base * smartMultiplier : base;
}

std::int64_t credits(const AIRequest& request) {
    return credits(static_cast<std::int64_t>(Text::utf16Length(request.input)), request.model);
}

} // namespace orvel::CreditEstimator
