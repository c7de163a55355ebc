#pragma once

#include <QDialog>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelPlatform/Auth/PamOwnerCheck.h"
#endif

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvel {

// The owner check's question: a modal dialog on the pointer's screen, "Tavra wants to
// <reason>", the account's password typed without echo. One check keeps one dialog: after an
// answer it says it is checking, and a wrong password brings the field back with the reason, as
// a desktop's unlock prompt does; Escape cancels. The typed text is wiped from the field and
// from every copy made here as soon as it has been handed on.
class OwnerPasswordDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* checkingText = QT_TRANSLATE_NOOP("OrvelUI", "Checking\u2026");

    explicit OwnerPasswordDialog(const PasswordRequest& request, QWidget* parent = nullptr);
    ~OwnerPasswordDialog() override;

    // The heading: "Tavra wants to " and the reason.
    static QString heading(const std::string& reason);

    QLineEdit& field() const { return *field_; }
    QLabel& failureLabel() const { return *failure_; }
    QPushButton& allowButton() const { return *allow_; }
    // The typed password, taken out of the field (which is left empty).
    Password takePassword();
    // Why the last answer was refused (hidden when empty).
    void setFailure(const QString& failure);
    // While the answer is checked: the field and Allow are off and the dialog says so.
    void setChecking(bool checking);
    bool isChecking() const { return checking_; }

    // Asks on the main thread and waits for the answer; callable from any thread. Nullopt
    // when the user cancelled. Questions of one check (the request's `check`, when not 0)
    // share one dialog, left open in its checking state until the next question or close().
    static std::optional<Password> ask(const PasswordRequest& request);
    // Closes the dialog of a check that is over; callable from any thread.
    static void closeCheck(std::uint64_t check);
    // The prompt PamOwnerCheck calls on its worker thread, and its closing.
    static PasswordPrompt prompt();
    static PromptClosed closed();

signals:
    // Allow, or Return in the field.
    void answered();

private:
    QLineEdit* field_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* checkingLabel_ = nullptr;
    QPushButton* allow_ = nullptr;
    bool checking_ = false;
    bool cancelled_ = false;
};

} // namespace orvel
