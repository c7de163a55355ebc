#pragma once

#include "OrvelAI/Vocabulary/AIProvider.h"

#include <string_view>

namespace orvel {

// The system's on-device model. Linux has none, so the provider is never available and
// every stream that passes the input check ends with that sentence.
class OnDeviceProvider final : public AIProvider {
public:
    static constexpr std::string_view unavailableReason = "On-device AI isn't available on Linux.";

    AIProviderID id() const override { return AIProviderID::onDevice; }
    AIAvailability availability() override { return AIAvailability::unavailable(std::string(unavailableReason)); }
    AIEventStream stream(const AIRequest& request) override;
};

} // namespace orvel
