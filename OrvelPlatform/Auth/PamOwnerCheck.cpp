/*
 * Checks the current user against PAM and turns its status into an outcome. authenticate() looks
 * up the user, then runs attempt() in a loop; each pass is a complete PAM transaction, during
 * which PAM calls converse() to put its questions to the prompt. What the status alone cannot
 * tell, such as a cancelled prompt or a module's error text, comes back through the Conversation
 * they share. Only a refused password starts another pass, which carries over the check number and
 * the reason for the refusal.
 */
#include "OrvelPlatform/Auth/PamOwnerCheck.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvel {
namespace {

constexpr std::string_view cancelledText = "The check was cancelled.";
constexpr std::string_view noUserText = "Your user account could not be found.";
constexpr std::string_view promptFailedText = "The password prompt failed.";

std::optional<std::string> currentUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name) {
        return std::nullopt;
    }
    // Copied because the entry's strings point into the local buffer, which ends with this call.
    return std::string(found->pw_name);
}

// What authenticate() and converse() share during one try. The views only borrow, so the strings
// behind them must outlive the PAM transaction; the flags and moduleError are filled in by
// converse().
struct Conversation {
    const PasswordPrompt* prompt = nullptr;
    std::string_view reason;
    std::string_view userName;
    std::string_view failure; // shown with the first question of this try
    std::uint64_t check = 0;
    bool answered = false;
    bool cancelled = false;
    bool promptFailed = false;
    std::string moduleError; // the first PAM_ERROR_MSG, shown when the check fails
};

// Wipes and frees a reply that PAM will not receive. Entries not yet answered hold null and are
// skipped, so this works at any point of the loop in converse().
void dropResponses(pam_response* responses, int count) {
    for (int i = 0; i < count; ++i) {
        if (char* text = responses[i].resp) {
            explicit_bzero(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(responses);
}

// A malloc'd copy for PAM, which wipes and frees it.
char* duplicateForPam(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

// PAM calls this with its questions; no exception may cross back into C.
int converse(int count, const pam_message** messages, pam_response** reply, void* context) noexcept {
    auto& conversation = *static_cast<Conversation*>(context);
    if (count <= 0 || count > PAM_MAX_NUM_MSG) {
        return PAM_CONV_ERR;
    }
    // Zeroed memory leaves resp null for messages that take no answer, and lets dropResponses()
    // run on a half-filled array.
    auto* responses =
        static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!responses) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        const pam_message& message = *messages[i];
        const std::string_view text = message.msg ? message.msg : "";
        switch (message.msg_style) {
        case PAM_PROMPT_ECHO_OFF:
        case PAM_PROMPT_ECHO_ON: {
            std::optional<Password> answer;
            try {
                // The earlier refusal goes with the first question only: if a stack asks for a
                // password and then a code, the code's request has an empty failure text.
                answer = (*conversation.prompt)(PasswordRequest{
                    std::string(conversation.reason), std::string(conversation.userName), std::string(text),
                    message.msg_style == PAM_PROMPT_ECHO_ON,
                    conversation.answered ? std::string() : std::string(conversation.failure), conversation.check});
            } catch (...) {
                // PAM sees only a conversation error, so the flag tells authenticate() what really
                // happened.
                conversation.promptFailed = true;
                dropResponses(responses, count);
                return PAM_CONV_ERR;
            }
            if (!answer) {
                conversation.cancelled = true;
                dropResponses(responses, count);
                return PAM_CONV_ERR;
            }
            // PAM gets its own copy; the Password here wipes itself at the end of the case.
            responses[i].resp = duplicateForPam(answer->view());
            if (!responses[i].resp) {
                dropResponses(responses, count);
                return PAM_BUF_ERR;
            }
            conversation.answered = true;
            break;
        }
        case PAM_ERROR_MSG:
            // Later messages do not replace the first. Running out of memory here loses only the
            // text, not the check.
            if (conversation.moduleError.empty()) {
                try {
                    conversation.moduleError = text;
                } catch (...) {
                }
            }
            break;
        case PAM_TEXT_INFO: break;
        default: dropResponses(responses, count); return PAM_CONV_ERR;
        }
    }
    *reply = responses;
    return PAM_SUCCESS;
}

OwnerCheck::Result failed(OwnerCheck::Outcome outcome, std::string text) {
    return {outcome, std::move(text)};
}

} // namespace

namespace {

// One PAM transaction: the questions, then the answer's verdict.
struct Attempt {
    int status = PAM_AUTH_ERR;
    bool passwordRefused = false; // pam_authenticate itself said no to what was typed
    std::string statusText;
    std::string startError; // set when PAM could not start
};

// Runs one transaction from pam_start to pam_end. Success needs three steps in order: the
// password, the account's standing, and a final user name that still equals the one asked for.
Attempt attempt(const std::string& user, Conversation& conversation) {
    const pam_conv conv{&converse, &conversation};
    pam_handle_t* handle = nullptr;
    const std::string service(PamOwnerCheck::serviceName);
    Attempt result;
    int status = pam_start(service.c_str(), user.c_str(), &conv, &handle);
    if (status != PAM_SUCCESS) {
        result.startError = handle ? pam_strerror(handle, status) : "PAM could not start.";
        if (handle) {
            pam_end(handle, status);
        }
        result.status = status;
        return result;
    }

    status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    // Noted before the later steps reuse status. They can also end in PAM_AUTH_ERR, for instance
    // on a changed user name, and that must not look like a mistyped password.
    result.passwordRefused = status == PAM_AUTH_ERR;
    if (status == PAM_SUCCESS) {
        // Expired or barred accounts do not pass, as at a login.
        status = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    }
    if (status == PAM_SUCCESS) {
        // A module may map the login to another account; only the owner counts.
        const void* item = nullptr;
        if (pam_get_item(handle, PAM_USER, &item) != PAM_SUCCESS || !item ||
            user != static_cast<const char*>(item)) {
            status = PAM_AUTH_ERR;
        }
    }
    // Read while the handle is still open, since pam_end releases it.
    result.statusText = pam_strerror(handle, status);
    pam_end(handle, status);
    result.status = status;
    return result;
}

// Shared by all instances and atomic, so checks running on different threads get different
// numbers.
std::atomic<std::uint64_t> nextCheck{1};

} // namespace

OwnerCheck::Result PamOwnerCheck::authenticate(std::string_view reason) {
    const std::optional<std::string> user = currentUserName();
    if (!user) {
        return failed(Outcome::unavailable, std::string(noUserText));
    }

    const std::uint64_t check = nextCheck++;
    std::string failure;
    bool asked = false;
    // Every return after this point goes through here, so closed_ runs once per check, and only if
    // the prompt was called at least once.
    const auto finish = [&](Result result) {
        if (asked && closed_) {
            closed_(check);
        }
        return result;
    };
    for (;;) {
        Conversation conversation;
        conversation.prompt = &prompt_;
        conversation.reason = reason;
        conversation.userName = *user;
        conversation.failure = failure;
        conversation.check = check;
        const Attempt tried = attempt(*user, conversation);
        // Kept across tries: a prompt left open by the first try must still be closed if the
        // second fails before asking anything.
        asked = asked || conversation.answered || conversation.cancelled || conversation.promptFailed;
        if (!tried.startError.empty()) {
            return finish(failed(Outcome::unavailable, tried.startError));
        }
        if (tried.status == PAM_SUCCESS) {
            return finish({Outcome::success, {}});
        }
        // Tested before the status, because a stack with two questions can be answered once and
        // then cancelled; a PAM_AUTH_ERR from it would otherwise ask again.
        if (conversation.cancelled) {
            return finish(failed(Outcome::cancelled, std::string(cancelledText)));
        }
        if (conversation.promptFailed) {
            return finish(failed(Outcome::failure, std::string(promptFailedText)));
        }
        if (tried.status == PAM_AUTHINFO_UNAVAIL) {
            return finish(failed(Outcome::unavailable, tried.statusText));
        }
        // A typed password that was wrong is asked for again, with what PAM said (a lock-out
        // after too many tries, for one) or that it was wrong; anything else ends the check.
        if (!tried.passwordRefused || !conversation.answered) {
            return finish(failed(Outcome::failure,
                                 conversation.moduleError.empty() ? tried.statusText : conversation.moduleError));
        }
        failure = conversation.moduleError.empty() ? std::string(wrongPasswordText) : conversation.moduleError;
    }
}

} // namespace orvel
