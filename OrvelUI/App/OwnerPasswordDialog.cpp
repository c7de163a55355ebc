/*
 * Asks for the account password in a modal dialog on the main thread while the calling thread
 * waits, and hands the answer back as a Password. ask() runs each question in a nested event loop.
 * When the request carries a check number, the dialog stays in a map between questions, shown as
 * checking, until the next ask() or a closeCheck() with that number. The map is touched only
 * inside work passed to onMainThread(), which is why it needs no lock.
 */
#include "OrvelUI/App/OwnerPasswordDialog.h"

#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <cstring>
#include <functional>
#include <map>

namespace orvel {
namespace {

// Overwrites a string's characters in place before it is released.
void wipe(QString& text) {
    if (!text.isEmpty()) {
        QChar* characters = text.data(); // detaches: only this copy is wiped
        // The size counts UTF-16 units, so 8 units clear 16 bytes. explicit_bzero is used because
        // a compiler may drop a plain memset on memory that is not read again.
        explicit_bzero(characters, static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

} // namespace

OwnerPasswordDialog::OwnerPasswordDialog(const PasswordRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowTitle(ui::Tr::tr("Tavra"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(heading(request.reason), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    layout->addWidget(title);

    auto* detail = new QLabel(ui::Tr::tr("Enter the password of %1 to allow this.")
                                  .arg(QString::fromStdString(request.userName)),
                              this);
    detail->setWordWrap(true);
    layout->addWidget(detail);

    field_ = new QLineEdit(this);
    // PAM may ask for an answer that is shown (a user name); a password never is.
    field_->setEchoMode(request.echo ? QLineEdit::Normal : QLineEdit::Password);
    // A message that is empty or only spaces falls back to the translated "Password" as the
    // placeholder.
    const QString message = QString::fromStdString(request.message).trimmed();
    field_->setPlaceholderText(message.isEmpty() ? ui::Tr::tr("Password") : message);
    field_->setAccessibleName(ui::Tr::tr("Password"));
    layout->addWidget(field_);

    failure_ = new ThemedLabel(QString(), 12, Theme::danger, QFont::Normal, this);
    failure_->setWordWrap(true);
    failure_->setAccessibleName(ui::Tr::tr("Why the password was refused"));
    failure_->setVisible(false);
    layout->addWidget(failure_);
    checkingLabel_ = new ThemedLabel(ui::Tr::tr(checkingText), 12, Theme::textSecondary, QFont::Normal, this);
    checkingLabel_->setVisible(false);
    layout->addWidget(checkingLabel_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    allow_ = buttons->button(QDialogButtonBox::Ok);
    allow_->setText(ui::Tr::tr("Allow"));
    // The answer is handed on with the dialog still open: it stays for a wrong password.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Ignored while an earlier answer is being checked, so answered is emitted only when the
        // field is open for input.
        if (!checking_) {
            emit answered();
        }
    });
    // reject() emits rejected, which ends the loop in ask() when one is running and sets
    // cancelled_ through the connection below.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Escape or closing while the answer is checked cancels the questions still to come.
    connect(this, &QDialog::rejected, this, [this] { cancelled_ = true; });
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void OwnerPasswordDialog::setFailure(const QString& failure) {
    failure_->setText(failure);
    failure_->setVisible(!failure.isEmpty());
    // The failure text wraps and may take several lines, so the dialog is fitted again whenever it
    // changes or disappears.
    adjustSize();
}

// Entering the checking state hides an earlier failure, so ask() can show a new one for the next
// question. Leaving it gives the field its focus back, because a widget loses focus when it is
// disabled.
void OwnerPasswordDialog::setChecking(bool checking) {
    checking_ = checking;
    field_->setEnabled(!checking);
    allow_->setEnabled(!checking);
    checkingLabel_->setVisible(checking);
    if (checking) {
        failure_->setVisible(false);
    } else {
        field_->setFocus();
    }
}

OwnerPasswordDialog::~OwnerPasswordDialog() {
    takePassword(); // never leaves typed text behind, answered or not
}

QString OwnerPasswordDialog::heading(const std::string& reason) {
    return ui::Tr::tr("Tavra wants to %1").arg(QString::fromStdString(reason));
}

Password OwnerPasswordDialog::takePassword() {
    QString text = field_->text();
    QByteArray bytes = text.toUtf8();
    // Built before the wipes below, since the view points into the buffer of bytes.
    Password password(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    wipe(bytes);
    wipe(text);
    // The field's own buffer: overwrite it with as many blanks, then empty it.
    field_->setText(QString(field_->text().size(), QChar(u' ')));
    field_->clear();
    return password;
}

namespace {

// The dialogs of checks still going, by check number. Main thread only.
std::map<std::uint64_t, QPointer<OwnerPasswordDialog>>& openDialogs() {
    static std::map<std::uint64_t, QPointer<OwnerPasswordDialog>> dialogs;
    return dialogs;
}

// Runs the work directly when already on the main thread, because a blocking queued call to the
// caller's own thread would deadlock. Other threads go through the event loop with the given
// connection type. Without an application object the work is skipped, and ask() then returns
// nullopt.
void onMainThread(const std::function<void()>& run, Qt::ConnectionType remote) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    if (QThread::currentThread() == application->thread()) {
        run();
    } else {
        QMetaObject::invokeMethod(application, run, remote);
    }
}

} // namespace

// With check 7, the first question creates a dialog and stores it under 7, and an answer leaves it
// open as checking. Another ask() with 7 shows the failure in that same dialog, and closeCheck(7)
// removes it. With check 0 each question gets a dialog of its own.
std::optional<Password> OwnerPasswordDialog::ask(const PasswordRequest& request) {
    std::optional<Password> answer;
    auto run = [&request, &answer] {
        QPointer<OwnerPasswordDialog> dialog;
        if (request.check != 0) {
            // For a new number this adds a null entry, which is filled when the dialog is created
            // below.
            dialog = openDialogs()[request.check];
        }
        // The user cancelled while the previous answer was being checked: the new question ends
        // with nullopt without being shown, and the entry is dropped.
        if (dialog && dialog->cancelled_) {
            openDialogs().erase(request.check);
            dialog->deleteLater();
            return;
        }
        if (!dialog) {
            dialog = new OwnerPasswordDialog(request);
            dialog->adjustSize();
            if (QScreen* screen = PointerScreen::underPointer()) {
                const QRect area = screen->availableGeometry();
                // Moves the top left corner back from the centre by half the size: a dialog of 400
                // by 200 starts 200 to the left and 100 above. The size must be settled by
                // adjustSize() first.
                dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
            }
            if (request.check != 0) {
                openDialogs()[request.check] = dialog;
            }
        }
        dialog->setFailure(QString::fromStdString(request.failure));
        dialog->setChecking(false);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        dialog->field().setFocus();

        QEventLoop loop;
        // The loop ends with 1 for an answer and with 0 when the dialog is rejected or destroyed.
        QObject::connect(dialog, &OwnerPasswordDialog::answered, &loop, [&loop] { loop.exit(1); });
        QObject::connect(dialog, &QDialog::rejected, &loop, [&loop] { loop.exit(0); });
        QObject::connect(dialog, &QObject::destroyed, &loop, [&loop] { loop.exit(0); });
        // The pointer is tested after the loop has returned, because the dialog may have been
        // destroyed while it ran.
        const bool given = loop.exec() == 1 && dialog;
        if (given) {
            answer = dialog->takePassword();
        }
        // The dialog and its entry are kept for the next question of this check. Check 0 has no
        // entry to be found by later, so its dialog is removed below.
        if (given && request.check != 0) {
            dialog->setChecking(true);
            return;
        }
        // For check 0 this erases nothing, as that number is never stored.
        openDialogs().erase(request.check);
        if (dialog) {
            dialog->hide();
            dialog->deleteLater();
        }
    };
    // The blocking connection keeps this call waiting until the work is done, which the lambda
    // relies on: it holds request and answer by reference.
    onMainThread(run, Qt::BlockingQueuedConnection);
    return answer;
}

void OwnerPasswordDialog::closeCheck(std::uint64_t check) {
    // Queued from another thread, so the caller does not wait for the dialog to go; a number
    // without an entry is ignored.
    onMainThread(
        [check] {
            const auto found = openDialogs().find(check);
            if (found == openDialogs().end()) {
                return;
            }
            if (OwnerPasswordDialog* dialog = found->second) {
                dialog->hide();
                dialog->deleteLater();
            }
            openDialogs().erase(found);
        },
        Qt::QueuedConnection);
}

PasswordPrompt OwnerPasswordDialog::prompt() {
    return [](const PasswordRequest& request) { return ask(request); };
}

PromptClosed OwnerPasswordDialog::closed() {
    return [](std::uint64_t check) { closeCheck(check); };
}

} // namespace orvel
