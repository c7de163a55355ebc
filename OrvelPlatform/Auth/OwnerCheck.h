#pragma once

#include <string>
#include <string_view>

namespace orvel {

// Asks the person at the keyboard to prove they are the account's owner.
// authenticate() blocks until they answer (a wrong password alone can take
// seconds), so call it off the UI thread.
class OwnerCheck {
public:
    enum class Outcome {
        success,
        failure,     // the answer was wrong, or the account may not log in
        cancelled,   // the user dismissed the prompt
        unavailable, // no way to check on this system (no user entry, no usable PAM stack)
    };

    struct Result {
        Outcome outcome = Outcome::failure;
        std::string errorText; // empty on success
        bool operator==(const Result&) const = default;
    };

    virtual ~OwnerCheck() = default;

    // `reason` completes "Tavra wants to ...", e.g. "paste a locked item".
    virtual Result authenticate(std::string_view reason) = 0;
};

std::string_view rawValue(OwnerCheck::Outcome);

} // namespace orvel
