#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvel {

class AppServices;
class FeedbackSender;

// The feedback form, 480 wide: the message, one attached image, whether the diagnostics go with
// it (and what they say), Cancel and Send. Send stays off while the message is only white space.
class FeedbackView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 480;
    static constexpr int editorMinimumHeight = 150;

    using Send = std::function<void(const QString& message, const std::optional<QString>& attachment,
                                    bool includeDiagnostics)>;
    // Asks the user for an image file; nullopt when they cancel.
    using Chooser = std::function<std::optional<QString>(QWidget* parent)>;
    // The desktop's file dialog over image files, starting in the screenshots folder.
    static std::optional<QString> chooseImageFile(QWidget* parent);

    FeedbackView(QString diagnostics, Send send, std::function<void()> cancel, Chooser chooser = chooseImageFile,
                 QWidget* parent = nullptr);

    QString message() const;
    const std::optional<QString>& attachment() const { return attachment_; }
    bool includeDiagnostics() const;

    // Runs the chooser; a chosen file replaces the attachment, a cancelled one keeps it.
    void chooseAttachment();
    void removeAttachment();
    // While the message is with the mail program: the form cannot be changed or sent again.
    void setSending(bool sending);
    // Why the message could not be handed over; the form keeps everything typed, and offers to
    // copy the message when a way to copy it was given.
    void showError(const QString& error);
    // What "Copy Message" does: puts the message with its diagnostics on the clipboard.
    void setCopyAction(std::function<void()> copy) { copyAction_ = std::move(copy); }

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* attachButton() const { return attach_; }
    QPushButton* removeButton() const { return remove_; }
    QCheckBox* includeToggle() const { return include_; }
    QToolButton* disclosure() const { return disclosure_; }
    QLabel* diagnosticsLabel() const { return diagnostics_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // The form's height changed (the diagnostics unfolded, an error appeared).
    void contentHeightChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateState();

    Send sendAction_;
    Chooser chooser_;
    std::function<void()> copyAction_;
    std::optional<QString> attachment_;
    bool sending_ = false;
    QPlainTextEdit* editor_ = nullptr;
    QPushButton* attach_ = nullptr;
    QPushButton* remove_ = nullptr;
    QCheckBox* include_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QLabel* diagnostics_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
};

// The one feedback window: "Send Feedback", made on first use and kept. Each opening puts in a
// fresh form with the diagnostics of that moment; Send hands the mail over and hides the window,
// or keeps it open with the reason when no mail program took the message.
class FeedbackWindow final : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackWindow(AppServices& app, QWidget* parent = nullptr);
    ~FeedbackWindow() override;

    void open();
    FeedbackView* view() const { return view_; }
    // For tests: the file chooser of the forms made from now on.
    void setChooser(FeedbackView::Chooser chooser) { chooser_ = std::move(chooser); }

private:
    void send(const QString& message, const std::optional<QString>& attachment, bool includeDiagnostics);
    // The message as it would have been sent, with the diagnostics when they go with it.
    void copyMessage();
    void fitHeight();

    AppServices& app_;
    FeedbackView* view_ = nullptr;
    FeedbackSender* sender_ = nullptr;
    FeedbackView::Chooser chooser_ = FeedbackView::chooseImageFile;
};

} // namespace orvel
