#pragma once

#include <QDialog>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelPlatform/Auth/PamOwnerCheck.h"
#endif

#include <optional>

class QLabel;
class QLineEdit;

namespace orvel {

// The owner check's question: a modal dialog on the pointer's screen, "Tavra wants to
// <reason>", the account's password typed without echo. The typed text is wiped from the
// field and from every copy made here as soon as it has been handed on.
class OwnerPasswordDialog final : public QDialog {
    Q_OBJECT
public:
    explicit OwnerPasswordDialog(const PasswordRequest& request, QWidget* parent = nullptr);
    ~OwnerPasswordDialog() override;

    // The heading: "Tavra wants to " and the reason.
    static QString heading(const std::string& reason);

    QLineEdit& field() const { return *field_; }
    // The typed password, taken out of the field (which is left empty).
    Password takePassword();

    // Asks on the main thread and waits for the answer; callable from any thread. Nullopt
    // when the user cancelled.
    static std::optional<Password> ask(const PasswordRequest& request);
    // The prompt PamOwnerCheck calls on its worker thread.
    static PasswordPrompt prompt();

private:
    QLineEdit* field_ = nullptr;
};

} // namespace orvel
