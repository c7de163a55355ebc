/*
 * Decides whether a screenshot tool is running or ran a moment ago. isRecent() first looks at the
 * remembered time and, when that is too old, asks for the process names, which by default are read
 * from /proc; a match renews the time.
 */
#include "OrvelCapture/ScreenshotSignal.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace orvel {

namespace {

// The kernel keeps the first 15 bytes of a command name.
constexpr std::size_t commandNameLength = 15;

} // namespace

ScreenshotSignal::ScreenshotSignal(const Clock& clock, ProcessNames processNames)
    : clock_(clock), processNames_(std::move(processNames)) {}

void ScreenshotSignal::noteScreenshotTool() {
    lastSeen_ = clock_.now();
}

bool ScreenshotSignal::isRecent() {
    if (lastSeen_ && clock_.now().secondsSince(*lastSeen_) < recentSeconds) {
        return true;
    }
    if (!processNames_) {
        return false;
    }
    const std::vector<std::string> names = processNames_();
    if (std::ranges::any_of(names, [](const std::string& name) { return isScreenshotProcessName(name); })) {
        // Renewing the time lets a tool that exits right after this call count for another 10
        // seconds.
        noteScreenshotTool();
        return true;
    }
    return false;
}

bool ScreenshotSignal::isScreenshotProcessName(std::string_view name) {
    return std::ranges::any_of(screenshotProcessNames, [name](std::string_view tool) {
        // A 15-byte name may have been cut, so it is also compared with the tool's first 15:
        // gnome-screenshot shows up as gnome-screensho.
        return name == tool ||
               (name.size() == commandNameLength && tool.substr(0, commandNameLength) == name);
    });
}

std::vector<std::string> ScreenshotSignal::runningProcessNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::ranges::all_of(pid, [](unsigned char c) { return std::isdigit(c) != 0; })) {
            continue;
        }
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // A process can end between the listing and this read; it is then left out.
        if (comm && std::getline(comm, name)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

} // namespace orvel
