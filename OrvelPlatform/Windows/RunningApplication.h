#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// An application as seen through one of its top-level windows.
struct RunningApplication {
    // The X window (a client window managed by the window manager); the one to activate.
    std::uint32_t window = 0;
    // From _NET_WM_PID; absent when the window does not say.
    std::optional<std::int32_t> processIdentifier;
    // The application's identifier: its desktop-file id ("org.gnome.TextEditor"),
    // else the class of its WM_CLASS; absent when the window has neither.
    std::optional<std::string> bundleIdentifier;
    // The desktop file's Name in the user's language, else the WM_CLASS class.
    std::optional<std::string> localizedName;
    // The desktop file's Icon: an icon-theme name or an absolute path.
    std::optional<std::string> iconName;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace orvel
