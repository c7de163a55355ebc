#pragma once

#include <QPointer>

#include <functional>
#include <string>

class QMessageBox;

namespace orvel {

// The question put to the user before an AI tool reads the history.
class MCPPrompt {
public:
    enum class Answer { allowOnce, allowForHour, deny };
    using Answered = std::function<void(Answer)>;

    static constexpr const char* informativeText =
        "Locked items and anything that looks like a secret are never shared.";

    virtual ~MCPPrompt() = default;
    // Shows `message` without blocking the caller and calls `answered` once, on the main
    // thread, when the user has chosen (closing the question counts as Deny).
    virtual void ask(const std::string& message, Answered answered) = 0;
};

// The question as an application-modal message box with "Allow Once" (the default),
// "Allow for 1 Hour" and "Deny".
class MessageBoxMCPPrompt final : public MCPPrompt {
public:
    ~MessageBoxMCPPrompt() override;
    void ask(const std::string& message, Answered answered) override;
    // The box on screen, for tests; null while none is shown.
    QMessageBox* box() const;

private:
    QPointer<QMessageBox> box_;
};

} // namespace orvel
