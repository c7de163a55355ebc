#pragma once

// Helpers of the X11 tests: a second client that presses keys as the user would,
// and a focused window of the test's own.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool, Status...) clash with them.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
#undef Success
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Always
#undef Expose
#undef Unsorted

#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>

namespace orvel::test {

// Waits are deadlines, not pauses: they return as soon as the condition holds.
inline constexpr int deadlineMs = 5000;

// The user's keyboard: another X client that presses and holds keys through XTEST.
class FakeUser {
public:
    FakeUser() : display_(XOpenDisplay(nullptr)) {}
    ~FakeUser() {
        if (display_ != nullptr && savedRepeat_) {
            XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, savedRepeat_->first, savedRepeat_->second);
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    FakeUser(const FakeUser&) = delete;
    FakeUser& operator=(const FakeUser&) = delete;

    Display* display() const { return display_; }
    KeyCode key(KeySym sym) const { return XKeysymToKeycode(display_, sym); }

    void down(KeySym sym) { send(sym, true); }
    void up(KeySym sym) { send(sym, false); }
    // Presses the keys in order and lets go of them in reverse order.
    void chord(std::initializer_list<KeySym> keys) {
        for (const KeySym k : keys) {
            down(k);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            up(*it);
        }
    }
    bool isDown(KeySym sym) const {
        char keys[32];
        XQueryKeymap(display_, keys);
        const KeyCode k = key(sym);
        return (keys[k / 8] >> (k % 8)) & 1;
    }

    // Makes held keys repeat after `delayMs`, every `intervalMs`, until the user is gone.
    void setAutoRepeat(unsigned delayMs, unsigned intervalMs) {
        if (!savedRepeat_) {
            unsigned delay = 0, interval = 0;
            XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay, &interval);
            savedRepeat_ = {delay, interval};
        }
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs);
        XSync(display_, False);
    }

private:
    void send(KeySym sym, bool press) {
        XTestFakeKeyEvent(display_, key(sym), press ? True : False, CurrentTime);
        XSync(display_, False);
    }

    Display* display_;
    std::optional<std::pair<unsigned, unsigned>> savedRepeat_;
};

// Shows the widget and waits until it has the keyboard focus.
inline bool showFocused(QWidget& window, QWidget& focus) {
    window.show();
    window.raise();
    window.activateWindow();
    focus.setFocus();
    return QTest::qWaitFor([&] { return window.isActiveWindow() && QApplication::focusWidget() == &focus; },
                           deadlineMs);
}

} // namespace orvel::test
