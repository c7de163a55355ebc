#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Settings/Shortcut.h"
#include "OrvelPlatform/Input/GlobalHotKeys.h"
#include "OrvelServices/App/AppServices.h"
#include "OrvelUI/App/AppEnvironment.h"
#include "OrvelUI/Onboarding/OnboardingWindows.h"
#include "OrvelStore/StoreError.h"
#include <nlohmann/json.hpp>
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace orvel {

class SettingsWindowController;
class SnippetController;
class StackHUD;
class Updater;
class WindowKeys;
struct SettingsContext;

// The application's shell over its services (AppServices): the tray icon and its menu, the
// alerts and notices, the window keys, the settings window, the Paste Stack's card, and the
// hooks through which the windows built elsewhere follow the services. Main thread only.
//
// Windows that are built elsewhere reach the controller through the hook members below
// (`panel`, `notch`, `populateStatusMenu`, `wireWindows`, `onboarding`); each is optional. They
// are given the services (services()), not the controller.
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

    static constexpr std::uint32_t stackModifiers = AppServices::stackModifiers;
    static constexpr std::uint32_t keyCodeC = AppServices::keyCodeC;
    static constexpr std::string_view loginItemFlag = AppServices::loginItemFlag;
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
    // Adds what the windows provide to the settings window's services, once, as it is made.
    std::function<void(SettingsContext&)> wireSettings;
    // The first-run window, What's New and the feedback form (OnboardingWindows installs them);
    // while a hook is empty its window is not shown.
    OnboardingHooks onboarding;

    // ---- Launch ----

    // Opens the history and builds everything on it. False after the alert when the history
    // could not be opened: nothing was built, and the process ends with status 1.
    bool launch();
    // Whether the process was started by the session's autostart entry.
    bool launchedAsLoginItem() const { return services_->launchedAsLoginItem(); }
    // The history is loaded and capture runs.
    bool isCaptureReady() const { return services_->isCaptureReady(); }

    // ---- Running ----

    // Starts the capture pause; minutes 0 lasts until resume().
    void pause(std::int64_t minutes) { services_->pause(minutes); }
    void resume() { services_->resume(); }
    bool isPaused() const { return services_->isPaused(); }
    // The end of a timed pause.
    std::optional<Date> pauseEnd() const { return services_->pauseEnd(); }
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
    // that names no section, keeps the section it shows). App/OpenSettings.cpp.
    void openSettings(std::optional<std::string> section = std::nullopt);
    // See AppServices.
    void setHotKeysSuspended(bool suspended) { services_->setHotKeysSuspended(suspended); }
    bool hotKeysSuspended() const { return services_->hotKeysSuspended(); }
    std::optional<HotKeyError> checkShortcut(const Shortcut& shortcut) { return services_->checkShortcut(shortcut); }
    void rebuildStatusMenu();
    nlohmann::json bridgeStatus() const { return services_->bridgeStatus(); }
    // Quit: see AppServices::terminate(). Idempotent; the destructor runs it too.
    void terminate() { services_->terminate(); }

    // ---- Parts ----

    AppServices& services() { return *services_; }
    // What the first-run, What's New and feedback windows are given.
    OnboardingHost onboardingHost() {
        return {*services_, onboarding, [self = QPointer(this)]() -> QSystemTrayIcon* {
                    return self ? self->statusItem() : nullptr;
                }};
    }
    // The services' parts, present after a successful launch.
    Preferences& preferences() { return services_->preferences(); }
    ClipLibrary* library() const { return services_->library(); }
    PasteboardMonitor* monitor() const { return services_->monitor(); }
    PasteService& pasteService() { return services_->pasteService(); }
    LockService& locker() { return services_->locker(); }
    PasteboardAccessStatus& access() { return services_->access(); }
    PasteStackController* pasteStack() const { return services_->pasteStack(); }
    Pasteboard& pasteboard() { return services_->pasteboard(); }
    ActiveWindow& activeWindow() { return services_->activeWindow(); }
    PasteScheduler& scheduler() { return services_->scheduler(); }
    UserDefaults& defaults() { return services_->defaults(); }
    const std::filesystem::path& dataDirectory() const { return services_->dataDirectory(); }
    const std::vector<std::string>& arguments() const { return services_->arguments(); }
    bool hasPanelHotKey() const { return services_->hasPanelHotKey(); }
    bool hasStackHotKey() const { return services_->hasStackHotKey(); }

    QSystemTrayIcon* statusItem() const { return statusItem_; }
    Updater& updater() { return *updater_; }
    // The snippet editor's owner and the panel's snippet rows, over the store.
    SnippetController* snippets() const { return snippets_.get(); }
    // None until the settings window was first opened.
    SettingsWindowController* settings() const { return settings_.get(); }
    // The Paste Stack's card, present after a successful launch.
    StackHUD* stackHUD() const { return stackHUD_.get(); }

signals:
    // Once per coalesced reaction to the observed settings, after it ran.
    void preferencesApplied();
    // Capture paused or resumed.
    void pauseChanged();

private:
    void follow();
    void showOpenHistoryFailure(const StoreError& error);
    void installStatusItem();
    void captureRunning();
    void wireWindowsNow();
    void firstRunDecisions();
    void showOnboardingNow();
    void libraryDidChange();
    void hotKeyTaken(const Shortcut& shortcut);

    // Declared first: every window below holds its parts, so they go before it.
    std::unique_ptr<AppServices> services_;
    bool statusItemWanted_ = true;
    std::function<void(const QString& message, const QString& informative)> alert_;
    std::function<void(const QString& message)> notify_;
    QPointer<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<WindowKeys> windowKeys_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<StackHUD> stackHUD_;
    // Its editor window saves into the store; the settings window's Snippets pane holds it.
    std::unique_ptr<SnippetController> snippets_;
    // Its panes hold the settings, the library and the services above: it goes first.
    std::unique_ptr<SettingsWindowController> settings_;

    bool launched_ = false;
    // The first-run window waits for capture to run.
    bool onboardingPending_ = false;
};

} // namespace orvel
