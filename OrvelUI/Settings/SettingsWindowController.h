#pragma once

#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsState.h"

#include <memory>
#include <optional>
#include <string_view>

namespace orvel {

class SettingsWindow;

// The one settings window of the process. The window is made on the first show() and kept:
// closing only hides it, and it comes back with the size, section and search it had.
class SettingsWindowController {
public:
    explicit SettingsWindowController(SettingsContext context);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Selects the section named by the raw value (any other text, or none, leaves the selection
    // as it is), makes the window on first use, and brings it up on the pointer's screen with the
    // keyboard.
    void show(std::optional<std::string_view> section = std::nullopt);

    SettingsState& state() { return state_; }
    // None until the first show().
    SettingsWindow* window() const { return window_.get(); }
    SettingsContext& context() { return context_; }

private:
    SettingsContext context_;
    SettingsState state_;
    std::unique_ptr<SettingsWindow> window_;
};

} // namespace orvel
