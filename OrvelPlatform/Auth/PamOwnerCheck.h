#pragma once

#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelPlatform/Auth/Password.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// What the password prompt shows.
struct PasswordRequest {
    std::string reason;   // completes "Tavra wants to ..."
    std::string userName; // the account being checked
    std::string message;  // PAM's own prompt text, e.g. "Password: "
    bool echo = false;    // PAM allows the answer to be shown as typed
};

// Asks the user and blocks until they answer; std::nullopt means they cancelled.
// Called on the thread that runs authenticate(), once per PAM question.
using PasswordPrompt = std::function<std::optional<Password>(const PasswordRequest&)>;

// Checks the current user's own password through PAM (service "tavra"; without a
// file of its own PAM uses /etc/pam.d/other). The password lives only in the
// conversation and is wiped there; nothing is logged or kept.
class PamOwnerCheck final : public OwnerCheck {
public:
    static constexpr std::string_view serviceName = "tavra";

    explicit PamOwnerCheck(PasswordPrompt prompt) : prompt_(std::move(prompt)) {}

    Result authenticate(std::string_view reason) override;

private:
    PasswordPrompt prompt_;
};

} // namespace orvel
