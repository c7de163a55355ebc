#pragma once

#include <string>

namespace orvel {

// The answer to "does this API key work?": an outcome and the sentence shown beside the key.
struct AIKeyCheck {
    enum class Outcome { valid, warning, invalid, unreachable };

    Outcome outcome = Outcome::valid;
    std::string message;

    friend bool operator==(const AIKeyCheck&, const AIKeyCheck&) = default;
};

} // namespace orvel
