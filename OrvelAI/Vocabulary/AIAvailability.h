#pragma once

#include <string>
#include <utility>

namespace orvel {

// Whether a provider can run now; when it cannot, a sentence for the user says why.
struct AIAvailability {
    static AIAvailability available() { return {true, {}}; }
    static AIAvailability unavailable(std::string reason) { return {false, std::move(reason)}; }

    bool isAvailable = true;
    std::string reason; // empty when available

    friend bool operator==(const AIAvailability&, const AIAvailability&) = default;
};

} // namespace orvel
