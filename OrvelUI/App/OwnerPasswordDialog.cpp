#include "OrvelUI/App/OwnerPasswordDialog.h"

#include "OrvelUI/Shared/PointerScreen.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <cstring>

namespace orvel {
namespace {

// Overwrites a string's characters in place before it is released.
void wipe(QString& text) {
    if (!text.isEmpty()) {
        QChar* characters = text.data(); // detaches: only this copy is wiped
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
    setWindowTitle(QStringLiteral("Tavra"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(heading(request.reason), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    layout->addWidget(title);

    auto* detail = new QLabel(QStringLiteral("Enter the password of %1 to allow this.")
                                  .arg(QString::fromStdString(request.userName)),
                              this);
    detail->setWordWrap(true);
    layout->addWidget(detail);

    field_ = new QLineEdit(this);
    // PAM may ask for an answer that is shown (a user name); a password never is.
    field_->setEchoMode(request.echo ? QLineEdit::Normal : QLineEdit::Password);
    const QString message = QString::fromStdString(request.message).trimmed();
    field_->setPlaceholderText(message.isEmpty() ? QStringLiteral("Password") : message);
    field_->setAccessibleName(QStringLiteral("Password"));
    layout->addWidget(field_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Allow"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

OwnerPasswordDialog::~OwnerPasswordDialog() {
    takePassword(); // never leaves typed text behind, answered or not
}

QString OwnerPasswordDialog::heading(const std::string& reason) {
    return QStringLiteral("Tavra wants to ") + QString::fromStdString(reason);
}

Password OwnerPasswordDialog::takePassword() {
    QString text = field_->text();
    QByteArray bytes = text.toUtf8();
    Password password(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    wipe(bytes);
    wipe(text);
    // The field's own buffer: overwrite it with as many blanks, then empty it.
    field_->setText(QString(field_->text().size(), QChar(u' ')));
    field_->clear();
    return password;
}

std::optional<Password> OwnerPasswordDialog::ask(const PasswordRequest& request) {
    std::optional<Password> answer;
    auto run = [&request, &answer] {
        OwnerPasswordDialog dialog(request);
        dialog.adjustSize();
        if (QScreen* screen = PointerScreen::underPointer()) {
            const QRect area = screen->availableGeometry();
            dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
        }
        dialog.activateWindow();
        if (dialog.exec() == QDialog::Accepted) {
            answer = dialog.takePassword();
        }
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return std::nullopt;
    }
    if (QThread::currentThread() == application->thread()) {
        run();
    } else {
        QMetaObject::invokeMethod(application, run, Qt::BlockingQueuedConnection);
    }
    return answer;
}

PasswordPrompt OwnerPasswordDialog::prompt() {
    return [](const PasswordRequest& request) { return ask(request); };
}

} // namespace orvel
