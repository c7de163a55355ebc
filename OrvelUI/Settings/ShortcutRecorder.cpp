/*
 * Turns a key press into the stored global shortcut. Starting to record installs an
 * application-wide event filter, suspends the hot keys and grabs the keyboard; the filter then
 * passes the button's key presses to handleKeyPress, which builds a chord, asks the check hook
 * about it, and either shows a refusal or writes the preferences. stopRecording undoes those
 * steps, and it is the one place where recording ends. What the button and the reset link show is
 * worked out by refresh from the recording flag and the preferences.
 */
#include "OrvelUI/Settings/ShortcutRecorder.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Panel/PanelKey.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace orvel {
namespace {

constexpr int spacing = 6;
constexpr double notePoints = 11;
// The keysym of F1; F2 to F35 follow it. Qt names function keys without their keysym.
constexpr std::uint32_t keysymF1 = 0xffbe;
constexpr int functionKeys = 35;

QString shownKeys(const Shortcut& shortcut) {
    return QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers));
}

} // namespace

ShortcutRecorder::ShortcutRecorder(Preferences& preferences, Hooks hooks, QWidget* parent)
    : QWidget(parent), preferences_(preferences), hooks_(std::move(hooks)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(spacing);
    line->addStretch(1);
    button_ = new SecondaryButton(QString(), this);
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->setAccessibleName(ui::Tr::tr("Shortcut"));
    reset_ = new LinkButton(ui::Tr::tr(resetTitle), this);
    line->addWidget(button_);
    line->addWidget(reset_);
    column->addLayout(line);
    note_ = new ThemedLabel(QString(), notePoints, Theme::danger);
    note_->setAlignment(Qt::AlignRight);
    note_->setWordWrap(true);
    note_->hide();
    column->addWidget(note_);

    connect(button_, &QPushButton::clicked, this, &ShortcutRecorder::toggleRecording);
    connect(reset_, &QPushButton::clicked, this, &ShortcutRecorder::reset);
    followSettings(*this, preferences_, {Preferences::Setting::shortcut}, [this] { refresh(); });
}

ShortcutRecorder::~ShortcutRecorder() {
    // The event filter and the grab reach beyond this widget, so they are undone here. The button
    // still exists at this point, because QWidget deletes its children after this body has run.
    // The refresh inside also reads the preferences, so they must outlive the recorder.
    stopRecording();
}

QString ShortcutRecorder::note() const {
    return note_->text();
}

void ShortcutRecorder::toggleRecording() {
    if (recording_) {
        stopRecording();
    } else {
        startRecording();
    }
}

void ShortcutRecorder::startRecording() {
    if (recording_) {
        return;
    }
    // Set before the focus change and the grab, because eventFilter ignores everything while this
    // is false.
    recording_ = true;
    note_->clear();
    note_->hide();
    // Keys are taken only as they reach the button; of everything else only a mouse press is
    // looked at, since a click anywhere else ends the listening.
    qApp->installEventFilter(this);
    if (hooks_.suspendHotKeys) {
        hooks_.suspendHotKeys(true);
    }
    button_->setFocus(Qt::OtherFocusReason);
    // An active grab: chords that other clients (the window manager) hold passively come here
    // too, so a taken one can be told rather than vanish.
    button_->grabKeyboard();
    refresh();
}

void ShortcutRecorder::stopRecording() {
    if (!recording_) {
        return;
    }
    // Cleared first, so that a focus loss or a hide arriving during the steps below finds
    // recording over and returns at once.
    recording_ = false;
    button_->releaseKeyboard();
    qApp->removeEventFilter(this);
    if (hooks_.suspendHotKeys) {
        hooks_.suspendHotKeys(false);
    }
    refresh();
}

void ShortcutRecorder::reset() {
    preferences_.setShortcut(Shortcut::defaultShortcut());
}

void ShortcutRecorder::refresh() {
    const Shortcut& current = preferences_.shortcut();
    button_->setText(recording_ ? ui::Tr::tr(listeningTitle) : shownKeys(current));
    button_->updateGeometry();
    reset_->setVisible(current != Shortcut::defaultShortcut());
}

// Looks for a key code in three steps: the one PanelKey found, then the function key range, then
// the native key. A press that yields no code in any of them records nothing.
std::optional<Shortcut> ShortcutRecorder::shortcutFor(const QKeyEvent& event) {
    const PanelKey key = PanelKey::from(event);
    std::optional<std::uint16_t> code = key.keyCode;
    // The upper bound is exclusive, so F35 is the last key taken. F5 is 4 past F1 and gives keysym
    // 0xffbe + 4 = 0xffc2, which is then looked up as a key code.
    if (!code && event.key() >= Qt::Key_F1 && event.key() < Qt::Key_F1 + functionKeys) {
        code = KeyCodes::keyCode(keysymF1 + static_cast<std::uint32_t>(event.key() - Qt::Key_F1));
    }
    // On X11 the native virtual key is the keysym. It is 0 when the event carries none, and then
    // there is nothing to look up.
    if (!code && event.nativeVirtualKey() != 0) {
        code = KeyCodes::keyCode(event.nativeVirtualKey());
    }
    // Shift alone does not make a chord: Shift+letter is typing.
    if (!code || !key.has(KeyCodes::ctrlMask | KeyCodes::altMask | KeyCodes::superMask)) {
        return std::nullopt;
    }
    return Shortcut{*code, key.modifiers, KeyCodes::displayText(*code, key.modifiers)};
}

void ShortcutRecorder::handleKeyPress(const QKeyEvent& event) {
    // Tested before a chord is built and without regard to modifiers, so no combination with
    // Escape can be recorded.
    if (event.key() == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    const std::optional<Shortcut> chord = shortcutFor(event);
    if (!chord) {
        return;
    }
    // The check runs while the hot keys are still suspended, so the app's own current shortcut
    // does not count as held. Without a check hook the chord is accepted.
    if (const auto refused = hooks_.check ? hooks_.check(*chord) : std::nullopt) {
        note_->setText(
            *refused == HotKeyError::taken
                ? ui::Tr::tr("%1 is taken by another app.").arg(shownKeys(*chord))
                : QString::fromUtf8(message(*refused).data(), qsizetype(message(*refused).size())));
        note_->show();
        return;
    }
    // Stored before recording stops, so the preferences already hold the new shortcut when
    // stopRecording has the hot keys taken again.
    preferences_.setShortcut(*chord);
    stopRecording();
}

// Being installed on the application, this sees events for every object in the main thread. Mouse
// presses are judged wherever they land; after that only the button's own events matter.
bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The recorder's own buttons keep working: a second click stops, Reset resets.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        // A press can be delivered to a QWindow first, where the cast gives null and nothing is
        // decided. The recorder itself is tested apart, since isAncestorOf is false for the widget
        // it is called on.
        if (widget != nullptr && widget != this && !isAncestorOf(widget)) {
            stopRecording();
        }
        // Not swallowed, so the clicked control still gets its click.
        return false;
    }
    default: break;
    }
    if (watched != button_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed so that no shortcut of the window (Ctrl+W) fires; the press then comes here.
        event->accept();
        return true;
    case QEvent::KeyPress:
        handleKeyPress(static_cast<const QKeyEvent&>(*event));
        return true;
    case QEvent::KeyRelease: return true;
    // Passed on, so the button also handles its loss of focus.
    case QEvent::FocusOut: stopRecording(); return false;
    default: return false;
    }
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    stopRecording();
    QWidget::hideEvent(event);
}

} // namespace orvel
