#pragma once

#include <QObject>
#include <QProcess>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>



namespace orvel {

// Feedback goes by e-mail from the user's own mail program: Tavra itself sends nothing over the
// network.
namespace FeedbackMail {

inline constexpr std::string_view subject = "Tavra feedback";
inline constexpr std::string_view diagnosticsSeparator = "\n\n\u2014 Diagnostics (no clipboard content) \u2014\n";

// The message as typed, then the separator and the diagnostics when they go with it.
std::string body(std::string_view message, const std::optional<std::string>& diagnostics);
// xdg-email's arguments: subject, body, the attachment when there is one, and the recipient.
QStringList xdgEmailArguments(const QString& recipient, const QString& body, const std::optional<QString>& attachment);
// mailto:<recipient>?subject=…&body=…; it cannot carry an attachment.
QUrl mailtoURL(const QString& recipient, const QString& body);

} // namespace FeedbackMail

// Hands one message to the user's mail program: xdg-email started with its arguments (never
// through a shell), else, when xdg-email cannot be started at all, the mailto link through the
// link opener. xdg-email ending with an error (no mail program set up) is a failure: the message
// was not sent. The event loop keeps running meanwhile; exactly one of handedOver() and failed()
// follows each send().
class FeedbackSender final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* program = "xdg-email";
    static constexpr const char* notSentText =
        QT_TRANSLATE_NOOP("OrvelUI", "Your message was not sent: no mail program on this computer took it. "
                                     "Copy it with its diagnostics and "
                                     "send it to %1 from your own mail.");
    // A mail program that xdg-email starts in the foreground keeps it running while the message
    // is open: by then the message has been handed over.
    static constexpr std::chrono::milliseconds handOverWait{8000};

    explicit FeedbackSender(QObject* parent = nullptr);
    ~FeedbackSender() override;

    void send(const QString& recipient, const QString& body, const std::optional<QString>& attachment);
    bool isSending() const { return process_ != nullptr; }

signals:
    void handedOver();
    void failed(const QString& error);

private:
    void fallBack(const QString& reason);
    void release();

    QPointer<QProcess> process_;
    QString recipient_;
    QString body_;
    std::optional<QString> attachment_;
};

} // namespace orvel
