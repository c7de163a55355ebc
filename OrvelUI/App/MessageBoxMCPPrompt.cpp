/*
 * Puts a permission question in an application-modal message box and reports one answer through a
 * callback, without blocking the caller. A click and the destruction of the box lead to the same
 * one-shot closure, so closing the box in some other way counts as a denial.
 */
#include "OrvelUI/App/MessageBoxMCPPrompt.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace orvel {

MessageBoxMCPPrompt::~MessageBoxMCPPrompt() {
    // The guarded pointer is null once the box has deleted itself, so only a box still alive is
    // deleted here; its destruction then answers deny if no click came first.
    delete box_.data();
}

QMessageBox* MessageBoxMCPPrompt::box() const {
    return box_.data();
}

void MessageBoxMCPPrompt::ask(const std::string& message, Answered answered) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, ui::Tr::tr("Tavra"), QString::fromStdString(message));
    box->setInformativeText(QString::fromUtf8(informativeText));
    QPushButton* once = box->addButton(ui::Tr::tr("Allow Once"), QMessageBox::AcceptRole);
    QPushButton* hour = box->addButton(ui::Tr::tr("Allow for 1 Hour"), QMessageBox::AcceptRole);
    box->addButton(ui::Tr::tr("Deny"), QMessageBox::RejectRole);
    box->setDefaultButton(once);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Called exactly once: by the click, or by the box closing some other way.
    auto pending = std::make_shared<Answered>(std::move(answered));
    auto finish = [pending](Answer answer) {
        if (*pending) {
            // Moved out and cleared before the call, so the finish that follows a click when the
            // box is destroyed finds nothing left to call.
            Answered call = std::move(*pending);
            *pending = nullptr;
            call(answer);
        }
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box, [=](QAbstractButton* button) {
        finish(button == once ? Answer::allowOnce : button == hour ? Answer::allowForHour : Answer::deny);
    });
    QObject::connect(box, &QObject::destroyed, [finish] { finish(Answer::deny); });
    box_ = box;
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace orvel
