#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Settings/Shortcut.h"
#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelPlatform/Input/GlobalHotKeys.h"
#include "OrvelCore/Secrets/SensitivePattern.h"
#include "OrvelUI/App/AppEnvironment.h"
#include "OrvelUI/App/MessageBoxMCPPrompt.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Onboarding/WhatsNew.h"
#include "OrvelServices/Secrets/RemoteConfig.h"
#include <span>
#include "OrvelStore/StoreError.h"
#include <nlohmann/json.hpp>
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QMenu;

namespace orvel {

class BrowserBridge;
class ClipLibrary;
class ClipStore;
class Enricher;
class LockService;
class MCPRequests;
class LockServiceProvider;
class PasteboardAccessStatus;
class PasteboardMonitor;
class PasteService;
class PasteStackController;
class ScreenshotWatcher;
class SettingsWindowController;
class SnippetController;
class SnippetService;
class TransferService;
class Updater;
class WindowKeys;
struct SettingsContext;

// The application's root: creates every long-lived service, wires them together at launch,
// owns them until the process ends, keeps them in step with the settings, pauses capture,
// runs the timers and hot keys, and tidies up at quit. Main thread only.
//
// Windows that are built elsewhere reach the controller through the hook members below
// (`panel`, `populateStatusMenu`, `wireWindows`, `toggleStack`); each is optional.
class AppController final : public QObject {
    Q_OBJECT
public:
    // The search panel as the controller drives it.
    struct PanelHooks {
        std::function<void()> show;
        std::function<bool()> isVisible;
        // Hides the preview and the panel at once, without animation.
        std::function<void()> closeNow;
        // After the history has loaded.
        std::function<void()> prewarm;
        // The history changed while the panel shows.
        std::function<void()> libraryDidChange;
    };

    // The notch shelf as the controller drives it.
    struct NotchHooks {
        // In the launch task once capture runs: the notch panels and the notch developer modes.
        std::function<void()> launch;
        // After every captured copy.
        std::function<void()> pulse;
        // The history changed (the shelf shows it while open).
        std::function<void()> libraryDidChange;
    };

    // The Paste Stack shortcut: Ctrl+Super+C.
    static constexpr std::uint32_t stackModifiers = Shortcut::ctrl | Shortcut::super;
    static constexpr std::uint32_t keyCodeC = 8;
    static constexpr std::int64_t maxClipBytes = 52'428'800;           // 50 MiB
    static constexpr std::int64_t maxRepresentationBytes = 41'943'040; // 40 MiB
    static constexpr std::string_view loginItemFlag = "--login-item";
    // A start with it opens the panel once capture runs; when a copy runs already, it opens or
    // closes that copy's panel instead.
    static constexpr std::string_view panelFlag = "--panel";
    static constexpr double runningCalloutDelay = 0.6; // seconds after launch

    explicit AppController(AppEnvironment environment, QObject* parent = nullptr);
    ~AppController() override;

    // ---- Hooks, set before launch() ----

    PanelHooks panel;
    NotchHooks notch;
    // Fills the status item's menu; rebuilt whole on every change and each time it opens. The
    // default offers "Quit Tavra" alone.
    std::function<void(QMenu&)> populateStatusMenu;
    // Makes the panel, its model and the AI controller and joins them to the library and the
    // paste service, once capture runs: building them must not hold the first copies back.
    // Until then the panel hooks find no panel and do nothing.
    std::function<void(AppController&)> wireWindows;
    // Runs once capture runs and the windows are wired, for the start's deferred steps.
    std::function<void()> onCaptureRunning;
    // The Paste Stack's toggle (Ctrl+Super+C); launch fills it with the stack's own when empty.
    std::function<void()> toggleStack;
    // Adds what the windows provide to the settings window's services, once, as it is made.
    std::function<void(SettingsContext&)> wireSettings;
    // The first-run window, What's New and the feedback form (OnboardingWindows installs them);
    // while a hook is empty its window is not shown.
    struct OnboardingHooks {
        std::function<void()> showOnboarding;
        // Raises the first-run window when it is open.
        std::function<void()> bringOnboardingForward;
        std::function<void(std::span<const WhatsNew::Release>)> showWhatsNew;
        std::function<void()> sendFeedback;
    };
    OnboardingHooks onboarding;

    // ---- Launch ----

    // Opens the history and builds everything on it. False after the alert when the history
    // could not be opened: nothing was built, and the process ends with status 1.
    bool launch();
    // Whether the process was started by the session's autostart entry.
    bool launchedAsLoginItem() const;
    // The history is loaded and capture runs.
    bool isCaptureReady() const { return captureReady_; }

    // ---- Running ----

    void applyPreferences();
    void configureScreenshots();
    // Starts the capture pause; minutes 0 lasts until resume().
    void pause(std::int64_t minutes);
    void resume();
    bool isPaused() const;
    // The end of a timed pause.
    std::optional<Date> pauseEnd() const;
    void togglePanel();
    // After the first run: What's New when the version last seen differs and has newer releases;
    // the running version is recorded in every case.
    void showWhatsNewIfNeeded();
    // "What’s New" (the whole table) and "Send Feedback…", of the tray menu and the About pane.
    void openWhatsNew();
    void sendFeedback();
    void openPanel();
    // "Open again" (a second start, the launcher clicked again): after the first run, the
    // callout that Tavra already runs, under the tray icon or as the toast; before it, the
    // first-run window comes forward.
    void reopen();
    // The settings window, made on first use, on the section of that raw value (none, or a text
    // that names no section, keeps the section it shows). OrvelUI/Settings/OpenSettings.cpp.
    void openSettings(std::optional<std::string> section = std::nullopt);
    void registerHotKeys();
    // While the shortcut recorder listens, the global shortcuts are given back so that any chord,
    // the current one too, reaches it; taken again when it stops.
    void setHotKeysSuspended(bool suspended);
    bool hotKeysSuspended() const { return hotKeysSuspended_; }
    // Why the chord cannot become the panel shortcut: held by another client, unknown to the
    // keyboard, or the Paste Stack's own chord. Asked while the shortcuts are given back.
    std::optional<HotKeyError> checkShortcut(const Shortcut& shortcut);
    void runMaintenance();
    void sweepExpired();
    void rebuildStatusMenu();
    // The status reply's own fields for the bridge.
    nlohmann::json bridgeStatus() const;
    // Quit: clears a session-only history (pinned and protected clips stay) and closes the
    // bridge socket. Idempotent; the destructor runs it too.
    void terminate();

    // ---- Parts, present after a successful launch ----

    Preferences& preferences() { return *preferences_; }
    ClipLibrary* library() const { return library_.get(); }
    PasteboardMonitor* monitor() const { return monitor_.get(); }
    PasteService& pasteService() { return *pasteService_; }
    LockService& locker() { return *locker_; }
    PasteboardAccessStatus& access() { return *access_; }
    BrowserBridge* bridge() const { return bridge_.get(); }
    Enricher* enricher() const { return enricher_.get(); }
    ScreenshotWatcher* screenshots() const { return screenshots_.get(); }
    PasteStackController* pasteStack() const { return stack_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    Pasteboard& pasteboard() { return *environment_.pasteboard; }
    ActiveWindow& activeWindow() { return *environment_.activeWindow; }
    PasteScheduler& scheduler() { return *environment_.scheduler; }
    UserDefaults& defaults() { return *environment_.defaults; }
    const std::filesystem::path& dataDirectory() const { return environment_.dataDirectory; }
    const std::vector<std::string>& arguments() const { return environment_.arguments; }
    bool hasPanelHotKey() const { return hotKey_.has_value(); }
    bool hasStackHotKey() const { return stackHotKey_.has_value(); }
    Updater& updater() { return *updater_; }
    // The snippet editor's owner and the panel's snippet rows, over the store.
    SnippetController* snippets() const { return snippets_.get(); }
    // None until the settings window was first opened.
    SettingsWindowController* settings() const { return settings_.get(); }

signals:
    // Once per coalesced reaction to the observed settings, after it ran.
    void preferencesApplied();
    // Capture paused or resumed.
    void pauseChanged();

private:
    void showOpenHistoryFailure(const StoreError& error);
    void installSecretClassifier(const std::optional<RemoteConfig::Payload>& payload);
    void handleCapture(ClipDraft draft);
    void accessDidChange(PasteboardAccess access);
    void installStatusItem();
    void launchTask();
    void wireWindowsNow();
    void startTimers();
    void firstRunDecisions();
    void showOnboardingNow();
    void observe();
    void preferencesDidChange();
    void libraryRevisionDidChange();
    void hotKeyTaken(const Shortcut& shortcut);
    bool hasArgument(std::string_view flag) const;

    AppEnvironment environment_;
    std::unique_ptr<Preferences> preferences_;
    std::shared_ptr<ClipStore> store_;
    std::unique_ptr<PasteService> pasteService_;
    std::unique_ptr<LockService> locker_;
    std::unique_ptr<LockServiceProvider> lockProvider_;
    std::unique_ptr<PasteboardAccessStatus> access_;
    // Declared after what its queued writes use, so it goes first among them; the enricher
    // and the monitor, which hand it work, go before it.
    std::unique_ptr<ClipLibrary> library_;
    // Its import writes through the library and seals with the lock: it goes before both.
    std::unique_ptr<TransferService> transfer_;
    std::unique_ptr<Enricher> enricher_;
    std::unique_ptr<PasteboardMonitor> monitor_;
    // The AI-tools question outlives the requests that ask it.
    std::unique_ptr<MCPPrompt> mcpPrompt_ = std::make_unique<MessageBoxMCPPrompt>();
    std::unique_ptr<MCPRequests> mcpRequests_;
    std::unique_ptr<BrowserBridge> bridge_;
    std::unique_ptr<ScreenshotWatcher> screenshots_;
    // Goes before the desktop services it holds Ctrl+V and the clipboard with.
    std::unique_ptr<PasteStackController> stack_;
    std::optional<GlobalHotKeys::Id> hotKey_;
    std::optional<GlobalHotKeys::Id> stackHotKey_;
    bool hotKeysSuspended_ = false;
    QPointer<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<WindowKeys> windowKeys_;
    std::unique_ptr<Updater> updater_;
    // Its editor window saves into the store; the settings window's Snippets pane holds it.
    std::unique_ptr<SnippetService> snippetService_;
    std::unique_ptr<SnippetController> snippets_;
    // Its panes hold the settings, the library and the services above: it goes first.
    std::unique_ptr<SettingsWindowController> settings_;
    QTimer pauseTimer_;
    QTimer maintenanceTimer_;
    QTimer expiryTimer_;

    bool launched_ = false;
    bool captureReady_ = false;
    bool terminated_ = false;
    bool settingsReactionQueued_ = false;
    bool libraryReactionQueued_ = false;
    // The first-run window waits for capture to run.
    bool onboardingPending_ = false;
    // Shortcuts the user has been told are held by another application.
    std::set<std::pair<std::uint32_t, std::uint32_t>> toldTaken_;
    // The remote rules' extra secret patterns now in force.
    std::vector<SensitivePattern> sensitivePatterns_;
};

} // namespace orvel
