#pragma once

#include "OrvelCore/Settings/Shortcut.h"
#include "OrvelPlatform/Input/HotKeyError.h"

#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;

namespace orvel {

class LinkButton;
class Preferences;
class SecondaryButton;
class ThemedLabel;

// The control that sets the panel's global shortcut. A click on its button starts listening: the
// next chord with Ctrl, Alt or Super becomes the shortcut, Escape gives up, a plain key (Shift
// alone does not count) is swallowed and listening goes on. The keys are read by the button
// itself, which holds the keyboard while it listens, and the listening (with the grab) ends
// whichever way it is left: a chord taken, Escape, a second click, a click elsewhere, the focus
// lost, the window hidden or closed, the pane torn down.
//
// While it listens, Tavra's own global shortcuts are given back (the current one can then be
// typed at all), and taken again when it stops. A chord that another X client holds is refused
// with a note, and listening goes on.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Gives Tavra's global shortcuts back (true) or takes them again (false).
        std::function<void(bool suspended)> suspendHotKeys;
        // Why the chord cannot become the shortcut, none when it can.
        std::function<std::optional<HotKeyError>(const Shortcut&)> check;
    };

    static constexpr const char* listeningTitle = QT_TRANSLATE_NOOP("OrvelUI", "Press keys\u2026");
    static constexpr const char* resetTitle = QT_TRANSLATE_NOOP("OrvelUI", "Reset");

    ShortcutRecorder(Preferences& preferences, Hooks hooks, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return recording_; }
    void toggleRecording();
    void startRecording();
    void stopRecording();
    void reset();

    SecondaryButton& button() const { return *button_; }
    LinkButton& resetButton() const { return *reset_; }
    // The refusal of the last chord tried, empty when there is none.
    QString note() const;

    // The shortcut a key press records: none for a press that records nothing (a modifier key,
    // no Ctrl, Alt or Super held, a key that has no key code).
    static std::optional<Shortcut> shortcutFor(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handleKeyPress(const QKeyEvent& event);
    void refresh();

    Preferences& preferences_;
    Hooks hooks_;
    SecondaryButton* button_;
    LinkButton* reset_;
    ThemedLabel* note_;
    bool recording_ = false;
};

} // namespace orvel
