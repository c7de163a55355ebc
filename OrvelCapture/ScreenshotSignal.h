#pragma once

#include "OrvelCore/Base/Date.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// Tells whether a screenshot tool runs or ran a moment ago, so that an image-only copy
// it made can be marked as a screenshot. Linux has no launch notification to listen
// to: tools are recognised by process name whenever the monitor asks. Main thread.
class ScreenshotSignal {
public:
    // Process names of screenshot tools, cut to the 15 characters the kernel keeps.
    static constexpr std::array<std::string_view, 14> screenshotProcessNames = {
        "gnome-screenshot",
        "spectacle",
        "flameshot",
        "xfce4-screenshooter",
        "ksnip",
        "shutter",
        "scrot",
        "maim",
        "deepin-screenshot",
        "mate-screenshot",
        "gscreenshot",
        "screengrab",
        "kazam",
        "grim",
    };
    // How long after a tool was last seen running its copies still count.
    static constexpr double recentSeconds = 10;

    // The names of the running processes; injectable for tests.
    using ProcessNames = std::function<std::vector<std::string>()>;

    explicit ScreenshotSignal(const Clock& clock = Clock::system(),
                              ProcessNames processNames = runningProcessNames);

    // Notes that a screenshot tool was seen now.
    void noteScreenshotTool();
    // True when a tool was seen less than recentSeconds ago, or one runs now.
    bool isRecent();

    std::optional<Date> lastSeen() const { return lastSeen_; }
    void setProcessNames(ProcessNames processNames) { processNames_ = std::move(processNames); }

    static bool isScreenshotProcessName(std::string_view name);
    // The command names (/proc/<pid>/comm) of this user's visible processes.
    static std::vector<std::string> runningProcessNames();

private:
    const Clock& clock_;
    ProcessNames processNames_;
    std::optional<Date> lastSeen_;
};

} // namespace orvel
