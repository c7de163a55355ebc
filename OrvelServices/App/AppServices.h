#pragma once

#include <QObject>
#include <QTimer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Secrets/SensitivePattern.h"
#include "OrvelCore/Settings/Shortcut.h"
#include "OrvelPlatform/Input/GlobalHotKeys.h"
#include "OrvelServices/App/ServicesEnvironment.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelServices/Secrets/RemoteConfig.h"
#include "OrvelStore/StoreError.h"
#include <nlohmann/json.hpp>
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvel {

class BrowserBridge;
class ClipLibrary;
class ClipStore;
class Enricher;
class LockService;
class LockServiceProvider;
class MCPRequests;
class PasteboardAccessStatus;
class PasteboardMonitor;
class PasteService;
class PasteStackController;
class ScreenshotWatcher;
class SnippetService;
class TransferService;

// The services below the windows: builds every long-lived service at launch and owns them until
// the process ends, routes each capture to the history and the Paste Stack, keeps the services in
// step with the settings, runs the hot keys, the capture pause and the maintenance timers, and
// tidies up at quit. It tells the windows what they need through its signals; it shows nothing
// itself. Main thread only.
class AppServices final : public QObject {
    Q_OBJECT
public:
    // The Paste Stack shortcut: Ctrl+Super+C.
    static constexpr std::uint32_t stackModifiers = Shortcut::ctrl | Shortcut::super;
    static constexpr std::uint32_t keyCodeC = 8;
    static constexpr std::int64_t maxClipBytes = 52'428'800;           // 50 MiB
    static constexpr std::int64_t maxRepresentationBytes = 41'943'040; // 40 MiB
    static constexpr std::string_view loginItemFlag = "--login-item";

    explicit AppServices(ServicesEnvironment environment, QObject* parent = nullptr);
    ~AppServices() override;

    // ---- Launch ----

    // Opens the history and builds everything on it; capture starts once the newest clips are
    // listed (captureRunning). The store's error when the history could not be opened: then
    // nothing was built. Once only; a later call answers as the first did.
    StoreResult<void> launch();
    bool launchedAsLoginItem() const;
    bool hasArgument(std::string_view flag) const;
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
    // The status reply's own fields for the bridge.
    nlohmann::json bridgeStatus() const;
    // Quit: ends a running Paste Stack, stops an import (what it wrote is taken back), clears a session-only history (pinned and protected clips
    // stay) and closes the bridge socket. Idempotent; the destructor runs it too.
    void terminate();

    // The Paste Stack's toggle (Ctrl+Super+C); launch fills it with the stack's own when empty.
    std::function<void()> toggleStack;

    // ---- Parts, present after a successful launch ----

    Preferences& preferences() { return *preferences_; }
    const Preferences& preferences() const { return *preferences_; }
    ClipLibrary* library() const { return library_.get(); }
    // Exports, and imports written through the library.
    TransferService* transfer() const { return transfer_.get(); }
    SnippetService& snippets() { return *snippets_; }
    PasteboardMonitor* monitor() const { return monitor_.get(); }
    PasteService& pasteService() { return *pasteService_; }
    LockService& locker() { return *locker_; }
    PasteboardAccessStatus& access() { return *access_; }
    BrowserBridge* bridge() const { return bridge_.get(); }
    Enricher* enricher() const { return enricher_.get(); }
    ScreenshotWatcher* screenshots() const { return screenshots_.get(); }
    PasteStackController* pasteStack() const { return stack_.get(); }
    Pasteboard& pasteboard() { return *environment_.pasteboard; }
    ActiveWindow& activeWindow() { return *environment_.activeWindow; }
    PasteScheduler& scheduler() { return *environment_.scheduler; }
    UserDefaults& defaults() { return *environment_.defaults; }
    RemoteConfig* remoteConfig() const { return environment_.remoteConfig.get(); }
    const std::filesystem::path& dataDirectory() const { return environment_.dataDirectory; }
    const std::vector<std::string>& arguments() const { return environment_.arguments; }
    bool hasPanelHotKey() const { return hotKey_.has_value(); }
    bool hasStackHotKey() const { return stackHotKey_.has_value(); }

signals:
    // Capture runs: the newest clips are listed and copies are taken from now on.
    void captureRunning();
    // After every captured copy, once the history and the stack have it.
    void captured();
    // The history changed; once per turn of the event loop however many changes it saw.
    void libraryChanged();
    // Once per coalesced reaction to the observed settings, after it ran.
    void preferencesApplied();
    // Capture paused or resumed.
    void pauseChanged();
    // The desktop's answer to reading the clipboard changed.
    void accessChanged();
    // The panel's shortcut was pressed.
    void panelToggleRequested();
    // A shortcut of ours is held by another application; once per chord and run.
    void hotKeyTaken(const orvel::Shortcut& shortcut);

private:
    StoreResult<void> openStore();
    void buildLibrary();
    void buildEnricher();
    void startBridge();
    void buildMonitor();
    void buildStack();
    void observe();
    void launchTask();
    void startTimers();
    void installSecretClassifier(const std::optional<RemoteConfig::Payload>& payload);
    void handleCapture(ClipDraft draft);
    void preferencesDidChange();
    void libraryRevisionDidChange();
    void tellTaken(const Shortcut& shortcut);

    ServicesEnvironment environment_;
    std::unique_ptr<Preferences> preferences_;
    std::shared_ptr<ClipStore> store_;
    std::unique_ptr<SnippetService> snippets_;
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
    std::unique_ptr<MCPRequests> mcpRequests_;
    std::unique_ptr<BrowserBridge> bridge_;
    std::unique_ptr<ScreenshotWatcher> screenshots_;
    // Goes before the desktop services it holds Ctrl+V and the clipboard with.
    std::unique_ptr<PasteStackController> stack_;
    std::optional<GlobalHotKeys::Id> hotKey_;
    std::optional<GlobalHotKeys::Id> stackHotKey_;
    bool hotKeysSuspended_ = false;
    QTimer pauseTimer_;
    QTimer maintenanceTimer_;
    QTimer expiryTimer_;

    bool launched_ = false;
    // Why the history could not be opened at launch.
    std::optional<StoreError> failure_;
    bool captureReady_ = false;
    bool terminated_ = false;
    bool settingsReactionQueued_ = false;
    bool libraryReactionQueued_ = false;
    // Shortcuts the user has been told are held by another application.
    std::set<std::pair<std::uint32_t, std::uint32_t>> toldTaken_;
    // The remote rules' extra secret patterns now in force.
    std::vector<SensitivePattern> sensitivePatterns_;
};

} // namespace orvel
