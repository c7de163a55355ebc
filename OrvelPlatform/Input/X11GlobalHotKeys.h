#pragma once

#include "OrvelPlatform/Input/GlobalHotKeys.h"

#include <memory>

class QTimer;

namespace orvel {

// Global shortcuts as key grabs on the root window of the application's own X
// connection (QNativeInterface::QX11Application), one grab for each state of Num
// Lock and Caps Lock; presses arrive through a native event filter. A chord that
// another client has grabbed is reported as taken: the grab is checked, because
// Qt's Xlib error handler would swallow the error of an unchecked one.
// Needs a QGuiApplication; without one on the xcb platform every registration
// reports `unavailable`.
class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    X11GlobalHotKeys();
    ~X11GlobalHotKeys() override; // gives back every grab
    X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
    X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

    std::expected<Id, HotKeyError> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                  Handler handler) override;
    void unregisterHotKey(Id id) override;
    // Looks at the key every few milliseconds until it is up.
    void runReleased(Id id, std::function<void()> action) override;

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
    std::unique_ptr<QTimer> releasePoll_;
};

} // namespace orvel
