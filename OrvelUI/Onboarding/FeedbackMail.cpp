#include "OrvelUI/Onboarding/FeedbackMail.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelUI/Shared/LinkOpener.h"
#include "OrvelUI/Shared/Tr.h"

#include <QProcess>
#include <QTimer>
#include <QUrlQuery>

namespace orvel {
namespace {

const Logger log("feedback");

// xdg-email's exit statuses for a file it could not use.
constexpr int missingFile = 2;
constexpr int unreadableFile = 5;

} // namespace

namespace FeedbackMail {

std::string body(std::string_view message, const std::optional<std::string>& diagnostics) {
    std::string text(message);
    if (diagnostics) {
        text += diagnosticsSeparator;
        text += *diagnostics;
    }
    return text;
}

QStringList xdgEmailArguments(const QString& recipient, const QString& body, const std::optional<QString>& attachment) {
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), toQString(subject), QStringLiteral("--body"),
                          body};
    if (attachment) {
        arguments << QStringLiteral("--attach") << *attachment;
    }
    // The recipient is the build's support address; xdg-email knows no "--".
    arguments << recipient;
    return arguments;
}

QUrl mailtoURL(const QString& recipient, const QString& body) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(recipient);
    QUrlQuery query;
    // Encoded in full: "&", "=" and "+" in the text must not end or change a query item.
    const auto encode = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    query.setQueryItems({{QStringLiteral("subject"), encode(toQString(subject))}, {QStringLiteral("body"), encode(body)}});
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

} // namespace FeedbackMail

FeedbackSender::FeedbackSender(QObject* parent) : QObject(parent) {}

FeedbackSender::~FeedbackSender() {
    // A mail program still running in xdg-email's hands stays open after Tavra ends.
    release();
}

void FeedbackSender::release() {
    if (process_) {
        disconnect(process_, nullptr, this, nullptr);
        if (process_->state() == QProcess::NotRunning) {
            process_->deleteLater();
        } else {
            // Deleted once it ends; never killed.
            process_->setParent(nullptr);
            connect(process_, &QProcess::finished, process_, &QObject::deleteLater);
        }
        process_ = nullptr;
    }
}

void FeedbackSender::send(const QString& recipient, const QString& body, const std::optional<QString>& attachment) {
    if (process_) {
        return;
    }
    recipient_ = recipient;
    body_ = body;
    attachment_ = attachment;
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(QString::fromLatin1(program));
    process->setArguments(FeedbackMail::xdgEmailArguments(recipient, body, attachment));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == process_) {
            fallBack(QStringLiteral("xdg-email could not be started"));
        }
    });
    connect(process, &QProcess::finished, this, [this, process](int status, QProcess::ExitStatus exit) {
        if (process != process_) {
            return;
        }
        if (exit == QProcess::NormalExit && status == 0) {
            log.notice("feedback mail handed to xdg-email");
            release();
            emit handedOver();
        } else if (exit == QProcess::NormalExit && attachment_ && (status == missingFile || status == unreadableFile)) {
            release();
            emit failed(ui::Tr::tr("The attached file could not be read. Remove it or choose another one."));
        } else {
            // xdg-email has already tried every way the desktop offers (its own mailto handler
            // among them): the message was not sent, and the opener would only start the same
            // handler again without being able to tell.
            log.notice("feedback mail: xdg-email ended with status {}", status);
            release();
            emit failed(ui::Tr::tr(notSentText).arg(recipient_));
        }
    });
    QTimer::singleShot(handOverWait, process, [this, process] {
        if (process == process_ && process->state() == QProcess::Running) {
            log.notice("feedback mail: xdg-email still runs, the mail program has the message");
            release();
            emit handedOver();
        }
    });
    log.notice("feedback mail: starting xdg-email");
    process->start();
}

void FeedbackSender::fallBack(const QString& reason) {
    log.notice("feedback mail: {}; trying the mailto link", reason.toStdString());
    release();
    if (LinkOpener::current().open(FeedbackMail::mailtoURL(recipient_, body_))) {
        emit handedOver();
        return;
    }
    emit failed(ui::Tr::tr(notSentText).arg(recipient_));
}

} // namespace orvel
