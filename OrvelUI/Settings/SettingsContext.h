#pragma once

#include "OrvelPlatform/Input/HotKeyError.h"
#include "OrvelTransfer/ImportSource.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace orvel {

class AIController;
class ClipLibrary;
class PasteboardAccessStatus;
class Preferences;
struct Shortcut;
class TransferService;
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
    // AI: the provider settings, the key store and the key check.
    AIController* ai = nullptr;
    SnippetController* snippets = nullptr;
    std::filesystem::path dataDirectory;
    // Privacy: whether this build downloads the signed rules file for spotting secrets.
    bool fetchesRemoteRules = false;

    // Pasting: whether Tavra can press keys for the user (the X server's XTEST extension).
    std::function<bool()> canPostKeys;
    // General: the autostart entry.
    std::function<bool()> isLaunchAtLogin;
    std::function<void(bool)> setLaunchAtLogin;
    // General: the shortcut recorder gives Tavra's global shortcuts back while it listens, and
    // asks why a chord cannot be the shortcut (none when it can).
    std::function<void(bool suspended)> suspendHotKeys;
    std::function<std::optional<HotKeyError>(const Shortcut&)> checkShortcut;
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
    // Privacy, Pasting, Locked Items: the applications the user picks (one, or several), none
    // when cancelled; identifiers as the clipboard's source is known by.
    std::function<std::vector<std::string>(QWidget* parent, bool several)> chooseApplications;
    // The name of an installed application by its identifier, else the identifier itself.
    std::function<std::string(const std::string& identifier)> appDisplayName;

    // Storage: asks before old clips of a kind are deleted for good; true goes ahead. Empty:
    // the pane's own alert.
    std::function<bool(QWidget* parent, const std::string& message)> confirmCleanUp;
    // Import & Export: where an export goes (the suggested file name given), the file an import
    // reads (the folder to start in given, when known), and a sealed archive's password, asked
    // for no other archive (none when the user cancels). Empty: the pane's own dialogs.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::string& suggestedName)>
        chooseExportFile;
    std::function<std::optional<std::filesystem::path>(QWidget* parent, ImportSource source,
                                                       const std::optional<std::filesystem::path>& startIn)>
        chooseImportFile;
    std::function<std::optional<std::string>(QWidget* parent)> askArchivePassword;
    // Shows a file selected in the file manager.
    std::function<void(const std::filesystem::path&)> revealFile;
    // Exports and imports; a pane made again finds the run still going there.
    TransferService* transfer = nullptr;
    // About: the version shown, the release notes and the feedback form.
    std::string appVersion = "dev";
    std::function<void()> openWhatsNew;
    std::function<void()> sendFeedback;
};

} // namespace orvel
