#pragma once

#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelPlatform/Auth/Password.h"

#include <cstdint>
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
    std::string failure;  // why the previous answer was refused; empty on the first question
    std::uint64_t check = 0; // the same for every question of one authenticate() call
};

// Asks the user and blocks until they answer; std::nullopt means they cancelled.
// Called on the thread that runs authenticate(), once per PAM question.
using PasswordPrompt = std::function<std::optional<Password>(const PasswordRequest&)>;
// Told, on that thread, that the check a prompt was asked for is over (its `check` number), so a
// prompt kept open between tries can close.
using PromptClosed = std::function<void(std::uint64_t check)>;

// Checks the current user's own password through PAM (service "tavra"; without a
// file of its own PAM uses /etc/pam.d/other). A wrong password is asked for again, with
// the reason, until the right one comes or the user cancels, as a desktop's unlock prompt
// does. The password lives only in the conversation and is wiped there; nothing is
// logged or kept.
class PamOwnerCheck final : public OwnerCheck {
public:
    static constexpr std::string_view serviceName = "tavra";
    static constexpr std::string_view wrongPasswordText = "Sorry, that password was wrong. Try again.";

    explicit PamOwnerCheck(PasswordPrompt prompt, PromptClosed closed = {})
        : prompt_(std::move(prompt)), closed_(std::move(closed)) {}

    Result authenticate(std::string_view reason) override;

private:
    PasswordPrompt prompt_;
    PromptClosed closed_;
};

} // namespace orvel
