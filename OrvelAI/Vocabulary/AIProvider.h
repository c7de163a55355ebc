#pragma once

#include "OrvelAI/Vocabulary/AIAvailability.h"
#include "OrvelAI/Vocabulary/AIEventChannel.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"
#include "OrvelAI/Vocabulary/AIRequest.h"

namespace orvel {

// What every AI provider offers. A stream that ends normally carries zero or more
// deltas and then exactly one done; a failing stream ends with an AIError.
class AIProvider {
public:
    virtual ~AIProvider() = default;

    virtual AIProviderID id() const = 0;
    // Whether the provider can run now. May block (a local server is asked), so it is
    // called off the interface thread; it never fails.
    virtual AIAvailability availability() = 0;
    // Returns at once; the work runs on the provider's own task. Dropping the stream
    // stops that work.
    virtual AIEventStream stream(const AIRequest& request) = 0;
};

} // namespace orvel
