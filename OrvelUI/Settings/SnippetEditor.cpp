/*
 * Builds the form and keeps snippet_ in step with what is typed: the change signals write each
 * field into that copy, and those of name and body also decide whether the confirm button is on.
 * The button, Return and Ctrl+Return all end in confirm, which hands the copy to the done callback
 * and leaves closing the window to it; cancel hands over nullopt the same way. SnippetEditorWindow
 * holds one form at a time and makes a new one for each present call.
 */
#include "OrvelUI/Settings/SnippetEditor.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Text/SnippetExpander.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/TextField.h"
#include "OrvelUI/Shared/TextFrame.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabels.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace orvel {
namespace {

// Reads the tokens from the expander's own table, so one added there appears in the form with no
// change here.
QString tokenLine() {
    QStringList tokens;
    for (const SnippetExpander::SupportedToken& supported : SnippetExpander::supported) {
        tokens << QString::fromUtf8(supported.token.data(), static_cast<qsizetype>(supported.token.size()));
    }
    return tokens.join(QStringLiteral("  "));
}

} // namespace

SnippetEditor::SnippetEditor(Snippet snippet, bool isNew, Done done, QWidget* parent)
    : QWidget(parent), snippet_(std::move(snippet)), isNew_(isNew), done_(std::move(done)) {
    setMinimumSize(minimumWidth, minimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    // Read from snippet_, because the snippet parameter was already moved from in the initializer
    // list.
    name_ = new TextField(QString::fromStdString(snippet_.name), this);
    name_->setPlaceholderText(ui::Tr::tr("Name"));
    name_->setAccessibleName(ui::Tr::tr("Name"));
    name_->setFont(Fonts::system(13));
    column->addWidget(name_);

    abbreviation_ = new TextField(QString::fromStdString(snippet_.abbreviation.value_or(std::string())), this);
    abbreviation_->setPlaceholderText(ui::Tr::tr("Abbreviation (optional, e.g. ;sig)"));
    abbreviation_->setAccessibleName(ui::Tr::tr("Abbreviation"));
    abbreviation_->setFont(Fonts::system(13));
    column->addWidget(abbreviation_);

    auto* frame = new TextFrame(bodyRadius, this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    body_ = new QPlainTextEdit(frame);
    body_->setPlainText(QString::fromStdString(snippet_.body));
    body_->setFont(Fonts::monospaced(13));
    body_->setFrameShape(QFrame::NoFrame);
    // Tab moves to the next control instead of typing a tab into the body.
    body_->setTabChangesFocus(true);
    // The viewport would otherwise paint its own background over the frame behind it.
    body_->viewport()->setAutoFillBackground(false);
    body_->setAccessibleName(ui::Tr::tr("Body"));
    frameLayout->addWidget(body_);
    frame->setMinimumHeight(bodyMinimumHeight);
    // The only stretch in the column, so the body takes the extra height when the window grows.
    column->addWidget(frame, 1);

    auto* variables = new QVBoxLayout;
    variables->setSpacing(3);
    variables->addWidget(ThemedLabels::label(ui::Tr::tr("Variables"), Fonts::system(11, QFont::DemiBold),
                                             Theme::textSecondary, this));
    QLabel* tokens = ThemedLabels::label(tokenLine(), Fonts::monospaced(11), Theme::textSecondary, this);
    tokens->setWordWrap(true);
    tokens->setTextInteractionFlags(Qt::TextSelectableByMouse);
    variables->addWidget(tokens);
    const QString returnKey = QString::fromStdString(KeyCodes::displayText(KeyCodes::returnKey, 0));
    QLabel* hint = ThemedLabels::label(
        ui::Tr::tr("Type an abbreviation in Tavra\u2019s search and press %1 to paste the snippet.")
            .arg(returnKey),
        Fonts::system(11), Theme::textTertiary, this);
    hint->setWordWrap(true);
    variables->addWidget(hint);
    column->addLayout(variables);

    error_ = ThemedLabels::label({}, Fonts::system(12), Theme::danger, this);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden label takes no room in the layout, so the form has no gap until showError is
    // called.
    error_->setVisible(false);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new SecondaryButton(ui::Tr::tr("Cancel"), this);
    confirm_ = new PrimaryButton(isNew_ ? ui::Tr::tr("Add Snippet") : ui::Tr::tr("Save"), this);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    // Connected after the fields are filled, so filling them does not write back into snippet_. An
    // abbreviation that was absent therefore stays absent unless that field is edited.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        snippet_.name = text.toStdString();
        updateState();
    });
    // An emptied field means no abbreviation, never an empty one.
    connect(abbreviation_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // No updateState here, because canConfirm does not look at the abbreviation.
        snippet_.abbreviation = text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
    });
    connect(body_, &QPlainTextEdit::textChanged, this, [this] {
        snippet_.body = body_->toPlainText().toStdString();
        updateState();
    });
    // Return in a one-line field confirms; in the body it starts a new line (Ctrl+Return confirms).
    connect(name_, &QLineEdit::returnPressed, this, &SnippetEditor::confirm);
    connect(abbreviation_, &QLineEdit::returnPressed, this, &SnippetEditor::confirm);
    // The text edit handles Return itself, so Ctrl+Return has to be caught before it gets there.
    body_->installEventFilter(this);
    connect(cancel_, &QPushButton::clicked, this, &SnippetEditor::cancel);
    connect(confirm_, &QPushButton::clicked, this, &SnippetEditor::confirm);
    // Sets the button for the starting content: a new snippet with no body begins with it off.
    updateState();
}

bool SnippetEditor::canConfirm() const {
    // A name of two spaces and a tab is refused, while a body of one space passes, since the body
    // is only tested for being empty. The trimming serves this test alone; the name is handed over
    // as typed.
    return !Text::trimmedSpacesAndTabs(snippet_.name).empty() && !snippet_.body.empty();
}

void SnippetEditor::confirm() {
    // Return and Ctrl+Return come here without going through the button, so its disabled state
    // does not stop them.
    if (!canConfirm()) {
        return;
    }
    // Hidden before the call, because the callback may show a new error before it returns.
    error_->setVisible(false);
    if (done_) {
        // A copy: the call may replace this form.
        Done done = done_;
        done(snippet_);
    }
}

void SnippetEditor::cancel() {
    if (done_) {
        Done done = done_;
        done(std::nullopt);
    }
}

void SnippetEditor::showError(const QString& message) {
    error_->setText(message);
    error_->setVisible(true);
}

QString SnippetEditor::errorText() const {
    // isVisible is false while a parent is hidden too, so an error is reported only while the
    // window itself is showing.
    return error_->isVisible() ? error_->text() : QString();
}

void SnippetEditor::updateState() {
    confirm_->setEnabled(canConfirm());
}

void SnippetEditor::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape cancels; with a modifier it goes to the base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SnippetEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Takes both the main Return and the keypad Enter. Only the Ctrl bit is tested, so
        // Ctrl+Shift+Return confirms as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            confirm();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SnippetEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is looked up at each paint, so a repaint is enough to pick up a changed theme.
    painter.fillRect(rect(), Theme::windowBackground.current());
}

SnippetEditorWindow::SnippetEditorWindow(QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(ui::Tr::tr("New Snippet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(width, height);
}

void SnippetEditorWindow::present(Snippet snippet, bool isNew, SnippetEditor::Done done) {
    // The old form may be the one whose callback led here, so it is deleted later, from the event
    // loop, and not while its code may still be running. Until then it is out of the layout and
    // hidden, so it does not show beside the new form.
    if (editor_ != nullptr) {
        layout()->removeWidget(editor_);
        editor_->hide();
        editor_->deleteLater();
    }
    setWindowTitle(isNew ? ui::Tr::tr("New Snippet") : ui::Tr::tr("Edit Snippet"));
    editor_ = new SnippetEditor(std::move(snippet), isNew, std::move(done), this);
    layout()->addWidget(editor_);
}

void SnippetEditorWindow::focusFirstField() {
    // Does nothing before the first present, when there is no form.
    if (editor_ != nullptr) {
        editor_->nameField()->setFocus();
    }
}

} // namespace orvel
