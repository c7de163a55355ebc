#pragma once

#include "OrvelServices/Bridge/MCPPrompt.h"

#include <QPointer>

#include <string>

class QMessageBox;

namespace orvel {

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
