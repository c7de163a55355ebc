/*
 * Shows the feedback form and takes its message to the mail program. FeedbackView only holds the
 * input and reports through the functions it was given; FeedbackWindow connects these to the
 * diagnostics, the clipboard and the FeedbackSender. Send locks the form and starts the sender,
 * whose answer comes back as a signal: handedOver closes the window, failed unlocks the form and
 * shows the error above a copy button. What the controls allow is derived in updateState() from
 * the text, the attachment and the sending flag. The sender belongs to the window, so it stays
 * when open() replaces the form.
 */
#include "OrvelUI/Onboarding/FeedbackView.h"

#include "OrvelServices/App/AppServices.h"
#include "OrvelUI/Onboarding/FeedbackDiagnostics.h"
#include "OrvelUI/Onboarding/FeedbackMail.h"
#include "OrvelUI/Onboarding/OnboardingParts.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/FileDialogs.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/TextFrame.h"
#include "OrvelUI/Shared/ThemedLabels.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {
namespace {

constexpr int padding = 20;
// Used when the button is made and again in showError(), which has to undo the "Copied" caption.
QString copyTitle() {
    return ui::Tr::tr("Copy Message");
}
constexpr double editorRadius = 8;

// A label that runs an action when clicked.
class ClickableLabel final : public QLabel {
public:
    ClickableLabel(const QString& text, std::function<void()> clicked, QWidget* parent)
        : QLabel(text, parent), clicked_(std::move(clicked)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release and only inside the label, so a press can still be called off by
        // dragging away, as with a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled() &&
            clicked_) {
            clicked_();
        }
        // Runs after the action, so the action must not delete the label.
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> clicked_;
};

QString attachLabel(const std::optional<QString>& attachment) {
    // Only the file's name is shown, not its folder; the full path stays in the attachment.
    return attachment ? QFileInfo(*attachment).fileName() : ui::Tr::tr("Attach Screenshot…");
}

} // namespace

std::optional<QString> FeedbackView::chooseImageFile(QWidget* parent) {
    // Screenshot tools save into the pictures folder's Screenshots, or the pictures folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return FileDialogs::openFile(
        parent, ui::Tr::tr("Attach Screenshot"),
        FileDialogs::startFolder({pictures + QStringLiteral("/Screenshots"), pictures}),
        ui::Tr::tr("Images (*.png *.jpg *.jpeg *.gif *.webp *.heic *.heif *.tif *.tiff *.bmp)"));
}

// Each of the functions may be empty and is tested before it is called. `diagnostics` is for
// display only: what reaches the send action is the state of the check box, not this text.
FeedbackView::FeedbackView(QString diagnostics, Send send, std::function<void()> cancel, Chooser chooser,
                           QWidget* parent)
    : QWidget(parent), sendAction_(std::move(send)), chooser_(std::move(chooser)) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);
    // Lets the layout keep the form's size limits in step with its rows, as the diagnostics, the
    // error and the buttons come and go.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    column->addWidget(
        ThemedLabels::label(ui::Tr::tr("What’s on your mind?"),
                            Fonts::withDesign(Fonts::system(18, QFont::DemiBold), Fonts::Design::rounded),
                            Theme::textPrimary, this));
    QLabel* explanation = ThemedLabels::label(
        ui::Tr::tr("Bugs, ideas, or anything that felt off. A real person reads every message."),
        Fonts::system(12.5), Theme::textSecondary, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* frame = new TextFrame(editorRadius, this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    editor_ = new QPlainTextEdit(frame);
    editor_->setFont(Fonts::system(13));
    editor_->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab, so the form can be used from the
    // keyboard.
    editor_->setTabChangesFocus(true);
    // Both the editor and its viewport leave their background unpainted, so that the frame behind
    // them shows through.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->setAccessibleName(ui::Tr::tr("Message"));
    frameLayout->addWidget(editor_);
    frame->setMinimumHeight(editorMinimumHeight);
    column->addWidget(frame);

    auto* attachRow = new QHBoxLayout;
    attach_ = new SecondaryButton(attachLabel(attachment_), this);
    remove_ = new QPushButton(ui::Tr::tr("Remove"), this);
    remove_->setFlat(true);
    remove_->setCursor(Qt::PointingHandCursor);
    remove_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Theme::accent.current().name()));
    attachRow->addWidget(attach_);
    attachRow->addWidget(remove_);
    attachRow->addStretch(1);
    column->addLayout(attachRow);
    connect(attach_, &QPushButton::clicked, this, &FeedbackView::chooseAttachment);
    connect(remove_, &QPushButton::clicked, this, &FeedbackView::removeAttachment);

    // The label is longer than the form is wide: it wraps beside the box, and a click on it
    // toggles the box as a check box's own label does.
    const QString includeText =
        ui::Tr::tr("Include diagnostics (versions, settings and counts only, never clipboard content)");
    auto* includeRow = new QHBoxLayout;
    includeRow->setSpacing(6);
    include_ = new QCheckBox(this);
    include_->setChecked(true);
    include_->setAccessibleName(includeText);
    auto* includeLabel = new ClickableLabel(includeText, [this] { include_->toggle(); }, this);
    includeLabel->setFont(Fonts::system(12));
    includeLabel->setWordWrap(true);
    includeRow->addWidget(include_, 0, Qt::AlignTop);
    includeRow->addWidget(includeLabel, 1);
    column->addLayout(includeRow);

    disclosure_ = new QToolButton(this);
    disclosure_->setText(ui::Tr::tr("See what’s included"));
    disclosure_->setFont(Fonts::system(12));
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    // A disclosure line, not a pressed-in button while open.
    disclosure_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    column->addWidget(disclosure_);
    // The text as it was when the form opened. FeedbackWindow gathers the facts again on sending
    // and copying, so a clip count sent later may differ from the one shown here.
    diagnostics_ = ThemedLabels::label(diagnostics, Fonts::monospaced(11), Theme::textSecondary, this);
    diagnostics_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    diagnostics_->setWordWrap(true);
    diagnostics_->setVisible(false);
    column->addWidget(diagnostics_);
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        diagnostics_->setVisible(open);
        // Comes after the label's visibility has changed, because the window measures the form in
        // answer to it.
        emit contentHeightChanged();
    });

    error_ = ThemedLabels::label({}, Fonts::system(12), Theme::danger, this);
    error_->setWordWrap(true);
    error_->setVisible(false);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    copy_ = new SecondaryButton(copyTitle(), this);
    // Stays hidden until showError() offers it as the way out of a failed sending.
    copy_->setVisible(false);
    buttons->addWidget(copy_);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (copyAction_) {
            copyAction_();
            // The caption stays like this until the next error sets it back.
            copy_->setText(ui::Tr::tr("Copied"));
        }
    });
    buttons->addStretch(1);
    cancel_ = new SecondaryButton(ui::Tr::tr("Cancel"), this);
    send_ = new PrimaryButton(ui::Tr::tr("Send"), this);
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    column->addLayout(buttons);
    // The function lives in this connection alone. Escape gets to it too, by clicking the button.
    connect(cancel_, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
        if (cancel) {
            cancel();
        }
    });
    connect(send_, &QPushButton::clicked, this, [this] {
        if (sendAction_ && send_->isEnabled()) {
            // Exactly as typed: the trimming only decides whether Send is on.
            sendAction_(message(), attachment_, include_->isChecked());
        }
    });
    connect(editor_, &QPlainTextEdit::textChanged, this, &FeedbackView::updateState);
    // Sets the starting state: with no text Send is off, and with no attachment Remove is hidden.
    updateState();
}

QString FeedbackView::message() const {
    return editor_->toPlainText();
}

bool FeedbackView::includeDiagnostics() const {
    return include_->isChecked();
}

void FeedbackView::chooseAttachment() {
    if (!chooser_) {
        return;
    }
    // A dialog closed without a choice gives nothing, and the attachment chosen before stays.
    if (auto chosen = chooser_(window())) {
        attachment_ = std::move(chosen);
        updateState();
    }
}

void FeedbackView::removeAttachment() {
    attachment_.reset();
    updateState();
}

void FeedbackView::setSending(bool sending) {
    sending_ = sending;
    // A new attempt clears what the last one reported. Ending an attempt leaves the error row
    // alone; showError() fills it.
    if (sending) {
        error_->setVisible(false);
        copy_->setVisible(false);
    }
    updateState();
}

void FeedbackView::showError(const QString& error) {
    error_->setText(error);
    error_->setVisible(true);
    copy_->setText(copyTitle());
    // Without a copy action the button would do nothing, so it isn't shown.
    copy_->setVisible(static_cast<bool>(copyAction_));
    emit contentHeightChanged();
}

// Works everything out anew from the current input, so it can be called at any time and in any
// order. Whatever changes the text, attachment_ or sending_ has to end here, or the controls keep
// their old state.
void FeedbackView::updateState() {
    attach_->setText(attachLabel(attachment_));
    // The new caption may be wider or narrower, so the row has to be laid out again.
    attach_->updateGeometry();
    remove_->setVisible(attachment_.has_value());
    // A message of spaces and line breaks alone counts as empty and keeps Send off.
    const bool empty = message().trimmed().isEmpty();
    send_->setEnabled(!empty && !sending_);
    // Read-only and not disabled, so the text can still be selected and copied during the sending.
    editor_->setReadOnly(sending_);
    attach_->setEnabled(!sending_);
    remove_->setEnabled(!sending_);
    include_->setEnabled(!sending_);
}

void FeedbackView::keyPressEvent(QKeyEvent* event) {
    // The editor passes Escape on to here; Return stays a line break in it.
    if (event->key() == Qt::Key_Escape) {
        // Goes through the button so that both ways of cancelling stay the same. updateState()
        // doesn't disable Cancel, so this works during a sending too.
        cancel_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FeedbackView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is asked for at each painting, so a repaint after a theme change picks up the new
    // one.
    painter.fillRect(rect(), Theme::windowBackground.current());
}

FeedbackWindow::FeedbackWindow(AppServices& app, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      app_(app), sender_(new FeedbackSender(this)) {
    setWindowTitle(ui::Tr::tr("Send Feedback"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(sender_, &FeedbackSender::handedOver, this, [this] {
        if (view_) {
            view_->setSending(false);
        }
        close();
    });
    // The window stays open with the form unlocked and the message still in it, so the user can
    // try again or copy it.
    connect(sender_, &FeedbackSender::failed, this, [this](const QString& error) {
        if (view_) {
            view_->setSending(false);
            view_->showError(error);
        }
    });
}

FeedbackWindow::~FeedbackWindow() = default;

// Each opening starts with a fresh form: text, attachment and error of the last one are gone, and
// the diagnostics shown are read anew.
void FeedbackWindow::open() {
    if (view_) {
        layout()->removeWidget(view_);
        view_->hide();
        // Deleted later and not at once, so a handler of the old form that is still running can
        // finish. It has left the layout and is hidden by then, and the new form takes its place
        // alone.
        view_->deleteLater();
    }
    view_ = new FeedbackView(
        QString::fromStdString(FeedbackDiagnostics::text(app_)),
        [this](const QString& message, const std::optional<QString>& attachment, bool include) {
            send(message, attachment, include);
        },
        [this] { close(); }, chooser_, this);
    view_->setCopyAction([this] { copyMessage(); });
    layout()->addWidget(view_);
    // Queued, so the measuring waits until the form's own handler has finished changing its rows.
    connect(view_, &FeedbackView::contentHeightChanged, this, &FeedbackWindow::fitHeight, Qt::QueuedConnection);
    fitHeight();
    PointerScreen::showOnPointerScreen(*this);
    view_->editor()->setFocus();
}

void FeedbackWindow::fitHeight() {
    if (view_) {
        // Brings the layout up to date with rows just shown or hidden; otherwise sizeHint() could
        // still give the height from before.
        layout()->activate();
        setFixedSize(FeedbackView::width, view_->sizeHint().height());
    }
}

// Puts the same body on the clipboard that send() would mail, diagnostics included if the box is
// checked. An attachment is not part of it.
void FeedbackWindow::copyMessage() {
    if (!view_) {
        return;
    }
    std::optional<std::string> diagnostics;
    if (view_->includeDiagnostics()) {
        diagnostics = FeedbackDiagnostics::text(app_);
    }
    const std::string body = FeedbackMail::body(view_->message().toStdString(), diagnostics);
    QGuiApplication::clipboard()->setText(QString::fromStdString(body), QClipboard::Clipboard);
}

void FeedbackWindow::send(const QString& message, const std::optional<QString>& attachment, bool includeDiagnostics) {
    // Has to come before the form is locked: FeedbackSender::send() ignores a call while busy and
    // gives no signal for it, so no answer to this call would unlock the form.
    if (sender_->isSending()) {
        return;
    }
    // The diagnostics of this moment, not of the opening.
    std::optional<std::string> diagnostics;
    if (includeDiagnostics) {
        diagnostics = FeedbackDiagnostics::text(app_);
    }
    const std::string body = FeedbackMail::body(message.toStdString(), diagnostics);
    // Locked before the sender starts, so that even an answer given during the call finds the form
    // locked and unlocks it. The other way round the lock would come last and stay.
    view_->setSending(true);
    sender_->send(QString::fromStdString(Brand::supportEmail()), QString::fromStdString(body), attachment);
}

} // namespace orvel
