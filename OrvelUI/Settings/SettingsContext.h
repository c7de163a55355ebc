#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace orvel {

class ClipLibrary;
class PasteboardAccessStatus;
class Preferences;
class SnippetController;
class Updater;

// What the settings panes use of the running application. The application controller fills it;
// tests give only what the pane under test needs. Every pointer may be absent (a pane then leaves
// out what needs it) and every function may be empty (its control does nothing).
struct SettingsContext {
    explicit SettingsContext(Preferences& preferences) : preferences(preferences) {}

    Preferences& preferences;
    ClipLibrary* library = nullptr;
    PasteboardAccessStatus* access = nullptr;
    Updater* updater = nullptr;
    SnippetController* snippets = nullptr;
    std::filesystem::path dataDirectory;

    // Pasting: whether Tavra can press keys for the user (the X server's XTEST extension).
    std::function<bool()> isAccessibilityTrusted;
    // General: the autostart entry.
    std::function<bool()> isLaunchAtLogin;
    std::function<void(bool)> setLaunchAtLogin;
    // General: whether a screen has a notch (only with the developer override on Linux).
    std::function<bool()> hasNotchedScreen;
    // History: asks, then clears every clip but the pinned and protected ones.
    std::function<void(QWidget* parent)> confirmClearHistory;
    // Privacy: opens the file manager on a folder, selected.
    std::function<void(const std::filesystem::path&)> revealFolder;
    // Screenshots: the folders screenshot tools save into, and the user's Desktop.
    std::function<std::vector<std::filesystem::path>()> screenshotLocations;
    std::function<std::filesystem::path()> desktopFolder;
    // Screenshots: a folder the user picks; none when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseFolder;
    // The name of an installed application by its identifier, else the identifier itself.
    std::function<std::string(const std::string& identifier)> appDisplayName;
};

} // namespace orvel
