#pragma once

#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelCore/Base/DesktopEntryIndex.h"

#include <memory>
#include <optional>
#include <string>

namespace orvel {

// The frontmost application from the window manager's _NET_ACTIVE_WINDOW, its
// _NET_WM_PID and WM_CLASS, named through the desktop entries. Uses a connection of
// its own.
class X11ActiveWindow final : public ActiveWindow {
public:
    explicit X11ActiveWindow(DesktopEntryIndex entries = DesktopEntryIndex(),
                             const std::optional<std::string>& displayName = std::nullopt);
    ~X11ActiveWindow() override;
    X11ActiveWindow(const X11ActiveWindow&) = delete;
    X11ActiveWindow& operator=(const X11ActiveWindow&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;

    // Sends _NET_ACTIVE_WINDOW with source indication 2 (a pager), which window
    // managers honour without the focus-stealing checks they apply to applications.
    bool activate(const RunningApplication& application) override;

    std::optional<std::uint32_t> trayForeground() override;

    // The application of any top-level client window.
    std::optional<RunningApplication> application(std::uint32_t window);

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
    DesktopEntryIndex entries_;
};

} // namespace orvel
