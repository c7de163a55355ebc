/*
 * Pastes three sets of three words into one editor window through a paste stack and compares the
 * text that arrives with the text expected. The first pass calls the stack's paste handler
 * directly, the second posts key presses, and the third fills the stack with appended copies
 * before posting them. All passes share the stack, the in-memory clipboard and the editor, so they
 * must run in this order and each later pass reads only the text added since the one before.
 * Between steps a nested event loop runs for a fixed time.
 */
#include "OrvelUI/Stack/StackSelfTest.h"

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelUI/Stack/StackHUD.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <array>
#include <chrono>

namespace orvel::StackSelfTest {
namespace {

using namespace std::chrono_literals;

// Time for the probe window to take the focus before it is checked.
constexpr auto settleAfterStart = 400ms;
constexpr auto betweenPresses = 60ms;
// The text is read only after this pause, so it must be long enough for the presses still waiting
// to be replayed.
constexpr auto afterPresses = 2500ms;

// Keeps the event loop running for the time: the stack's timers, its hot key and the probe's
// keys are served meanwhile.
void wait(std::chrono::milliseconds time) {
    // The timer quits this local loop alone, so an outer loop goes on once the wait is over.
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// The probe's editor: Ctrl+V alone inserts the private clipboard's text, any other paste chord
// goes to the editor as usual, and a Ctrl+V with nothing to insert is swallowed.
class ProbeTextView final : public QPlainTextEdit {
public:
    // Not owned. While it is null, Ctrl+V inserts nothing and is still swallowed.
    Pasteboard* source = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The keypad bit is dropped because the comparison below is exact: Ctrl+V matches with or
        // without it, while Ctrl+Shift+V goes to the base class.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (event->key() == Qt::Key_V && modifiers == Qt::ControlModifier) {
            if (source != nullptr) {
                if (const auto text = source->string()) {
                    insertPlainText(QString::fromStdString(*text));
                }
            }
            // Returning here even when nothing was inserted keeps the base class from pasting the
            // desktop's own clipboard, which would spoil the comparison.
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// The trailing space keeps successive pastes apart: "one ", "two " and "three " read "one two
// three" once trimmed.
Pasteboard::WriteItem wordItem(std::string_view word) {
    const std::string text = std::string(word) + " ";
    return {{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}};
}

ClipItem wordClip(std::string_view word) {
    const std::string text = std::string(word) + " ";
    return ClipItem{{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}};
}

// The first field is the bare word; the clip carries the trailing space.
std::vector<PasteStackController::Entry> entries(const std::array<std::string_view, 3>& words) {
    std::vector<PasteStackController::Entry> list;
    for (const std::string_view word : words) {
        list.push_back({std::string(word), {wordClip(word)}, std::nullopt});
    }
    return list;
}

// Strips only spaces and tabs at both ends. A stray line break stays in the text and makes the
// comparison fail.
QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Gives what was added after the first `length` characters. The length has to come from trimmed
// text too: with "one two three four five six " and 13, the cut leaves " four five six", trimmed
// to "four five six".
QString tailAfter(const QString& text, qsizetype length) { return trimmed(trimmed(text).mid(length)); }

std::string word(bool value) { return value ? "true" : "false"; }

} // namespace

std::string run() {
    MemoryPasteboard pasteboard;
    pasteboard.write({});

    QWidget probe;
    probe.setWindowTitle(QString::fromLatin1(probeTitle));
    probe.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&probe);
    auto* text = new ProbeTextView;
    text->source = &pasteboard;
    // The layout gives the editor to the probe window, which deletes it. The clipboard is declared
    // before the window, so the editor's pointer to it stays valid.
    layout->addWidget(text);
    probe.setGeometry(200, 200, 420, 160);
    probe.show();
    probe.raise();
    probe.activateWindow();
    text->setFocus();

    X11GlobalHotKeys hotKeys;
    X11KeyPoster keyPoster;
    X11ActiveWindow activeWindow;
    // The window manager may refuse the plain activation; asked as a pager, it gives the focus.
    RunningApplication probeWindow;
    // winId() creates the native window if there is none yet; X11 window ids fit in 32 bits.
    probeWindow.window = static_cast<std::uint32_t>(probe.winId());
    activeWindow.activate(probeWindow);

    // Declared after the objects it is given, so it is destroyed before them.
    PasteStackController stack(pasteboard, hotKeys, keyPoster, activeWindow);
    StackHUD hud;
    hud.follow(stack);
    // Names this process as the paste target, since the probe window belongs to it.
    stack.target = [] {
        RunningApplication self;
        self.processIdentifier = ::getpid();
        return std::optional(self);
    };
    const auto probeText = [text] { return trimmed(text->toPlainText()); };
    const auto finish = [&](std::string report) {
        probe.hide();
        return report;
    };

    // Direct presses, faster than the stack moves on: two of them wait and are replayed.
    stack.start(entries({"one", "two", "three"}));
    if (!stack.isActive()) {
        return "FAIL: the stack didn't start (does the X server offer XTEST?)";
    }
    // Kept for the verdict of the first pass: handlePaste() is called without the hot key, so the
    // pasted text alone would not show whether the key was held.
    const bool heldKeyAtStart = stack.holdsHotKey();
    wait(settleAfterStart);
    const std::string diagnostic =
        "active=" + word(QGuiApplication::applicationState() == Qt::ApplicationActive) +
        " key=" + word(probe.isActiveWindow()) + " ax=" + word(keyPoster.isTrusted()) + " secureInput=false";
    // Posted keys go to the window that has the focus, so without it the test stops before the
    // first paste.
    if (!probe.isActiveWindow()) {
        stack.end();
        return "SKIP: the test window couldn't take focus (another window kept it). Run it again without clicking "
               "anywhere.";
    }
    // The presses come at about 0, 60 and 120 ms.
    for (int i = 0; i < 3; ++i) {
        stack.handlePaste();
        wait(betweenPresses);
    }
    wait(afterPresses);
    stack.end();
    // Serves both as the result of this pass and as the length the next pass skips.
    const QString direct = probeText();
    const bool directPassed = heldKeyAtStart && direct == QStringLiteral("one two three");

    // Real Ctrl+V keystrokes, caught by the stack's own grab.
    const int pressesBefore = stack.hotKeyPresses();
    stack.start(entries({"four", "five", "six"}));
    // Stays in the report when the key is not held or the focus is lost; the pass then counts as
    // failed.
    QString real = QStringLiteral("skipped");
    bool realPassed = false;
    if (stack.holdsHotKey() && probe.isActiveWindow()) {
        for (int i = 0; i < 3; ++i) {
            keyPoster.postCommandV();
            wait(betweenPresses);
        }
        wait(afterPresses);
        real = tailAfter(text->toPlainText(), direct.size());
        // The editor handles Ctrl+V by itself as well, so the text is not proof enough: three
        // counted presses show that the stack caught each key.
        realPassed = real == QStringLiteral("four five six") && stack.hotKeyPresses() - pressesBefore == 3;
    }
    const int caught = stack.hotKeyPresses() - pressesBefore;
    stack.end();
    // Everything in the editor so far, so a wrong result in the second pass does not shift the
    // third one's text.
    const QString prefix = probeText();

    // Copies collected one by one; each copy after the first puts "seven" back.
    stack.toggle();
    const std::array<std::string_view, 3> copies{"seven", "eight", "nine"};
    for (const std::string_view copy : copies) {
        pasteboard.write({});
        // The clipboard holds the word before the stack hears of the copy.
        pasteboard.write({wordItem(copy)});
        ClipDraft draft;
        draft.items = {wordClip(copy)};
        draft.capturedAt = Clock::system().now();
        draft.plainText = std::string(copy) + " ";
        stack.append(draft);
    }
    QString copied = QStringLiteral("skipped");
    bool copiedPassed = false;
    if (stack.holdsHotKey() && probe.isActiveWindow()) {
        for (int i = 0; i < 3; ++i) {
            keyPoster.postCommandV();
            wait(betweenPresses);
        }
        wait(afterPresses);
        copied = tailAfter(text->toPlainText(), prefix.size());
        copiedPassed = copied == QStringLiteral("seven eight nine");
    }
    stack.end();

    // A skipped pass leaves its flag false, so it turns the whole result into FAIL.
    const bool passed = directPassed && realPassed && copiedPassed;
    const std::string keys = KeyCodes::displayText(KeyCodes::ansiV, KeyCodes::ctrlMask);
    return finish(std::string(passed ? "PASS" : "FAIL") + ": direct \"" + direct.toStdString() + "\"; real " + keys +
                  " \"" + real.toStdString() + "\" (hotkey caught " + std::to_string(caught) +
                  "); copied one by one \"" + copied.toStdString() + "\"; " + diagnostic);
}

} // namespace orvel::StackSelfTest
