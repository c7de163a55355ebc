#pragma once

#include "OrvelPlatform/Windows/RunningApplication.h"

#include <optional>

namespace orvel {

// The frontmost application, and bringing an application's window forward.
class ActiveWindow {
public:
    virtual ~ActiveWindow() = default;

    // The application owning the window that has the focus; none when no window has it.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    // Asks the window manager to raise and focus the application's window, and waits
    // (briefly) until the window has the keyboard focus, so that keys posted next reach
    // it. False when the request could not be made or the window did not get the focus
    // in time.
    virtual bool activate(const RunningApplication& application) = 0;

    // The foreground colour (0xRRGGBB) the system tray asks its icons to draw in, when the tray
    // says (an XEmbed tray's _NET_SYSTEM_TRAY_COLORS); none otherwise.
    virtual std::optional<std::uint32_t> trayForeground() { return std::nullopt; }
};

} // namespace orvel
