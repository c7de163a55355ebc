#pragma once

#include "OrvelAI/Vocabulary/AIModelTier.h"
#include "OrvelAI/Vocabulary/AIRequest.h"

#include <cstdint>

namespace orvel::CreditEstimator {

// Hosted-service credits for an input of `length` UTF-16 code units: 1 up to 8,000 units,
// then one per 2,000 tokens (4 units each) up to 4; three times that for the smart tier.
std::int64_t credits(std::int64_t length, AIModelTier tier);
std::int64_t credits(const AIRequest& request);

} // namespace orvel::CreditEstimator
