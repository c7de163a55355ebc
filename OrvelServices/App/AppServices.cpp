#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelServices/Transfer/TransferService.h"
#include "OrvelServices/App/AppServices.h"

#include "OrvelCapture/PasteboardAccessProvider.h"
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCapture/ScreenshotWatcher.h"
#include "OrvelCapture/SessionEvents.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Keyring/Keychain.h"
#include "OrvelEnrich/Enricher.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Bridge/MCPPrompt.h"
#include "OrvelServices/Bridge/MCPRequests.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Lock/LockServiceProvider.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/ScratchDirectory.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <system_error>

namespace orvel {
namespace {

const Logger log("app");

using Setting = Preferences::Setting;

// The settings whose change is pushed into the running parts; every other one is read by its
// user when needed.
constexpr std::array<Setting, 12> observedSettings{
    Setting::excludedBundleIDs, Setting::copyOnlyBundleIDs,  Setting::captureWhenPasteboardAsks,
    Setting::relockMinutes,     Setting::relockOnSleep,      Setting::ocr,
    Setting::linkPreviews,      Setting::watchScreenshots,   Setting::extraScreenshotFolders,
    Setting::desktopCleanup,    Setting::shortcut,           Setting::notchShelf,
};

bool isObserved(Setting setting) {
    return std::ranges::find(observedSettings, setting) != observedSettings.end();
}

} // namespace

AppServices::AppServices(ServicesEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    preferences_ = std::make_unique<Preferences>(*environment_.defaults);
    pasteService_ = std::make_unique<PasteService>(*environment_.pasteboard, *environment_.keyPoster,
                                                   *environment_.activeWindow, *environment_.scheduler);
    // The store exists once launch has opened it; the lock key is asked for only after that.
    locker_ = std::make_unique<LockService>(*environment_.keychain, environment_.ownerCheck, [this] {
        if (!store_) {
            return LockService::LockedClips::unknown;
        }
        const auto has = store_->hasLockedClips();
        if (!has) {
            return LockService::LockedClips::unknown;
        }
        return *has ? LockService::LockedClips::some : LockService::LockedClips::none;
    });
    if (environment_.sessionEvents) {
        locker_->relockOn(*environment_.sessionEvents);
    }
    lockProvider_ = std::make_unique<LockServiceProvider>(*locker_);
    access_ = std::make_unique<PasteboardAccessStatus>();

    pauseTimer_.setSingleShot(true);
    connect(&pauseTimer_, &QTimer::timeout, this, &AppServices::resume);
    maintenanceTimer_.setTimerType(Qt::CoarseTimer);
    connect(&maintenanceTimer_, &QTimer::timeout, this, &AppServices::runMaintenance);
    // Coarse: the sweep may come a little late, which lets the system bundle wake-ups.
    expiryTimer_.setTimerType(Qt::CoarseTimer);
    connect(&expiryTimer_, &QTimer::timeout, this, &AppServices::sweepExpired);
}

AppServices::~AppServices() {
    terminate();
    if (monitor_) {
        monitor_->stop();
    }
    if (screenshots_) {
        screenshots_->stop();
    }
    if (environment_.hotKeys) {
        for (const auto& id : {hotKey_, stackHotKey_}) {
            if (id) {
                environment_.hotKeys->unregisterHotKey(*id);
            }
        }
    }
}

bool AppServices::hasArgument(std::string_view flag) const {
    return std::ranges::find(environment_.arguments, flag) != environment_.arguments.end();
}

bool AppServices::launchedAsLoginItem() const {
    return hasArgument(loginItemFlag);
}

// ---- Launch ----

StoreResult<void> AppServices::launch() {
    if (launched_) {
        return failure_ ? StoreResult<void>(std::unexpected(*failure_)) : StoreResult<void>();
    }
    launched_ = true;
    if (auto opened = openStore(); !opened) {
        failure_ = opened.error();
        return opened;
    }
    buildLibrary();
    buildEnricher();
    if (preferences_->historyMode() == HistoryMode::sessionOnly) {
        library_->clearHistory(false);
    }
    // The newest clips are read on the write queue while the rest of the launch runs here; the
    // launch task waits for them. After the clearing above, so nothing cleared is read.
    library_->loadNewestFirst({}, {});

    std::error_code ignored;
    std::filesystem::remove_all(environment_.cacheDirectory / "Preview", ignored);

    startBridge();
    if (environment_.remoteConfig) {
        environment_.remoteConfig->refresh();
    }
    buildMonitor();
    buildStack();

    applyPreferences();
    observe();
    registerHotKeys();
    launchTask();
    startTimers();
    return {};
}

StoreResult<void> AppServices::openStore() {
    auto opened = ClipStore::open(environment_.dataDirectory);
    if (!opened) {
        log.fault("could not open history: {}", opened.error().description());
        return std::unexpected(opened.error());
    }
    store_ = std::shared_ptr<ClipStore>(std::move(*opened));
    // Exports and imports stage their files in the data folder; whatever a killed one left there
    // (a staged list, a half-written destination) goes now. Older builds staged in the temporary
    // folder, where only folders a day old are certainly nobody's.
    setStagingFolder(stagingFolderIn(environment_.dataDirectory));
    sweepStagingFolder(stagingFolderIn(environment_.dataDirectory));
    removeStaleTransferFolders(temporaryDirectory(), Date::now());
    return {};
}

void AppServices::buildLibrary() {
    library_ = std::make_unique<ClipLibrary>(store_);
    snippets_ = std::make_unique<SnippetService>(store_);
    transfer_ = std::make_unique<TransferService>(*library_);
    library_->setLocker(lockProvider_.get());
    installSecretClassifier(environment_.remoteConfig ? environment_.remoteConfig->current() : std::nullopt);
    if (environment_.remoteConfig) {
        // Newly accepted rules apply to the next capture, without a restart.
        environment_.remoteConfig->onChange = [self = QPointer(this)](const RemoteConfig::Payload& payload) {
            if (self) {
                self->installSecretClassifier(payload);
            }
        };
    }
    library_->setSensitivePolicy([this] {
        return ClipLibrary::SensitivePolicy{preferences_->sensitiveHandling(),
                                            preferences_->sensitiveExpiryMinutes()};
    });
    library_->setLockRules([this] { return preferences_->lockRules(); });
}

void AppServices::buildEnricher() {
    if (!environment_.enrich) {
        return;
    }
    ClipLibrary* raw = library_.get();
    // The worker calls back on its own thread; the library hops to the main thread itself
    // and is destroyed only after the worker has stopped.
    enricher_ = std::make_unique<Enricher>(
        store_, Enricher::Options{preferences_->ocr(), preferences_->linkPreviews()},
        [raw](const ClipHeader& header) { raw->enricherDidUpdate(header); },
        std::move(environment_.enricherEnvironment));
    Enricher* enricher = enricher_.get();
    library_->setEnricher({[enricher](const ClipHeader& header) { enricher->enqueue(header); },
                           [enricher](std::span<const ClipHeader> headers, std::size_t limit) {
                               enricher->backfill(headers, limit);
                           }});
}

void AppServices::startBridge() {
    if (!environment_.makeBridge) {
        return;
    }
    bridge_ = environment_.makeBridge(*preferences_);
    bridge_->setLibrary(library_.get());
    bridge_->setStatus([this] { return bridgeStatus(); });
    if (environment_.mcpPrompt) {
        mcpRequests_ = std::make_unique<MCPRequests>(*preferences_, *environment_.mcpPrompt);
        mcpRequests_->setLibrary(library_.get());
        // The question raises and activates its own window.
        mcpRequests_->setPatterns([this] { return sensitivePatterns_; });
    }
    bridge_->setHandleMCP([requests = QPointer<MCPRequests>(mcpRequests_.get())](
                              const nlohmann::json& request, const BridgePeer& peer, BrowserBridge::ReplyHandler reply) {
        if (requests) {
            requests->handle(request, peer, std::move(reply));
        } else {
            reply({{"error", "unavailable"}});
        }
    });
    bridge_->start();
    bridge_->installManifests();
}

void AppServices::buildMonitor() {
    PrivacyGate gate(preferences_->excludedBundleIDs(), false);
    PasteboardReader reader;
    reader.maxClipBytes = maxClipBytes;
    reader.maxRepresentationBytes = maxRepresentationBytes;
    ActiveWindow* activeWindow = environment_.activeWindow.get();
    monitor_ = std::make_unique<PasteboardMonitor>(
        *environment_.pasteboard, std::move(gate), reader,
        [activeWindow] { return activeWindow->frontmostApplication(); }, PasteboardAccessProvider());

    monitor_->onCapture = [self = QPointer(this)](ClipDraft draft) {
        if (self) {
            self->handleCapture(std::move(draft));
        }
    };
    pasteService_->acknowledgeOwnWrite = [self = QPointer(this)] {
        if (self && self->monitor_) {
            self->monitor_->acknowledgeCurrentContents();
        }
    };
    monitor_->onAccessChange = [self = QPointer(this)](PasteboardAccess access) {
        if (self) {
            self->access_->setValue(access);
            emit self->accessChanged();
        }
    };
    access_->setRefresh([self = QPointer(this)] {
        if (self && self->monitor_) {
            self->monitor_->refreshAccess();
        }
    });
}

void AppServices::buildStack() {
    // The Paste Stack: its writes are ours, and a clip it pasted moves up like any other.
    stack_ = std::make_unique<PasteStackController>(*environment_.pasteboard, *environment_.hotKeys,
                                                    *environment_.keyPoster, *environment_.activeWindow);
    stack_->didWritePasteboard = [self = QPointer(this)] {
        if (self && self->monitor_) {
            self->monitor_->acknowledgeCurrentContents();
        }
    };
    stack_->didPaste = [self = QPointer(this)](std::int64_t id) {
        if (self && self->library_) {
            self->library_->markUsed(id);
        }
    };
    if (!toggleStack) {
        toggleStack = [self = QPointer(this)] {
            if (self && self->stack_) {
                self->stack_->toggle();
            }
        };
    }
}

void AppServices::installSecretClassifier(const std::optional<RemoteConfig::Payload>& payload) {
    std::vector<SensitivePattern> patterns;
    if (payload && payload->sensitivePatterns) {
        patterns = *payload->sensitivePatterns;
    }
    sensitivePatterns_ = patterns;
    library_->setSensitiveClassifier(ClipLibrary::detectorClassifier(std::move(patterns)));
}

void AppServices::handleCapture(ClipDraft draft) {
    library_->ingest(draft);
    // The stack keeps it only while it collects.
    if (stack_) {
        stack_->append(draft);
    }
    emit captured();
}

void AppServices::launchTask() {
    // The newest clips first: capture starts once they are listed, while older pages still come
    // in; a large history would otherwise keep every copy of the first seconds out.
    library_->loadNewestFirst(
        [self = QPointer(this)] {
            if (!self) {
                return;
            }
            // Capture begins only now: nothing copied before the history was there is taken.
            // It goes first: the windows made on the signal take longer than the first page on a
            // busy machine.
            self->monitor_->start(self->environment_.sessionEvents.get());
            self->captureReady_ = true;
            log.notice("capture running");
            emit self->captureRunning();
            if (self) {
                self->configureScreenshots();
            }
        },
        [self = QPointer(this)] {
            // After the last page, so the pass does not hold the pages up on the write queue.
            if (self) {
                self->library_->maintain(self->preferences_->retention(), self->preferences_->trashDays());
            }
        });
}

void AppServices::startTimers() {
    maintenanceTimer_.start(environment_.maintenanceInterval);
    expiryTimer_.start(environment_.expiryInterval);
}

// ---- Settings and history observation ----

void AppServices::observe() {
    // A change only queues the reaction; every change until it runs is covered by that one.
    connect(library_.get(), &ClipLibrary::revisionChanged, this, [this] {
        if (!std::exchange(libraryReactionQueued_, true)) {
            QMetaObject::invokeMethod(this, &AppServices::libraryRevisionDidChange, Qt::QueuedConnection);
        }
    });
    connect(preferences_.get(), &Preferences::changed, this, [this](Setting setting) {
        if (isObserved(setting) && !std::exchange(settingsReactionQueued_, true)) {
            QMetaObject::invokeMethod(this, &AppServices::preferencesDidChange, Qt::QueuedConnection);
        }
    });
}

void AppServices::preferencesDidChange() {
    settingsReactionQueued_ = false;
    applyPreferences();
    configureScreenshots();
    registerHotKeys();
    emit preferencesApplied();
}

void AppServices::libraryRevisionDidChange() {
    libraryReactionQueued_ = false;
    emit libraryChanged();
}

void AppServices::applyPreferences() {
    if (monitor_) {
        monitor_->gate.excludedBundleIDs = preferences_->excludedBundleIDs();
        monitor_->captureWhenAsking = preferences_->captureWhenPasteboardAsks();
    }
    pasteService_->copyOnlyApps = preferences_->copyOnlyBundleIDs();
    // Clamped in seconds: a huge stored number of minutes cannot overflow.
    locker_->setRelockAfter(preferences_->relockSeconds());
    locker_->setRelockOnSleep(preferences_->relockOnSleep());
    if (enricher_) {
        enricher_->setOptions({preferences_->ocr(), preferences_->linkPreviews()});
    }
}

void AppServices::configureScreenshots() {
    if (screenshots_) {
        screenshots_->stop();
        screenshots_.reset();
    }
    if (!preferences_->watchScreenshots() || !library_) {
        return;
    }
    ScreenshotWatcher::Options options;
    for (const std::string& folder : preferences_->extraScreenshotFolders()) {
        options.extraFolders.emplace_back(folder);
    }
    if (preferences_->desktopCleanup()) {
        options.moveInto = environment_.dataDirectory / "Screenshots";
    }
    screenshots_ = std::make_unique<ScreenshotWatcher>(std::move(options));
    // Screenshots go to the history alone, on the main thread.
    screenshots_->setOnCapture([reply = MainThreadReply(this)](ClipDraft draft) {
        reply.post([draft = std::move(draft)](AppServices& services) mutable {
            if (services.library_) {
                services.library_->ingest(std::move(draft));
            }
        });
    });
    if (!screenshots_->start()) {
        log.error("the screenshot folders cannot be watched");
    }
}

// ---- Timers and pause ----

void AppServices::runMaintenance() {
    if (library_) {
        library_->maintain(preferences_->retention(), preferences_->trashDays());
    }
}

void AppServices::sweepExpired() {
    if (library_) {
        library_->removeExpired();
    }
}

void AppServices::pause(std::int64_t minutes) {
    if (!monitor_) {
        return;
    }
    monitor_->gate.isPaused = true;
    pauseTimer_.stop();
    if (minutes > 0) {
        // Beyond 24 days the pause is as good as open-ended; a Qt timer holds no more.
        const std::int64_t capped = std::min<std::int64_t>(minutes, 24 * 60 * 24);
        pauseTimer_.start(std::chrono::minutes(capped));
    }
    emit pauseChanged();
}

void AppServices::resume() {
    if (!monitor_) {
        return;
    }
    pauseTimer_.stop();
    monitor_->gate.isPaused = false;
    // What was copied during the pause, the last copy too, stays out.
    monitor_->acknowledgeCurrentContents();
    emit pauseChanged();
}

bool AppServices::isPaused() const {
    return monitor_ && monitor_->gate.isPaused;
}

std::optional<Date> AppServices::pauseEnd() const {
    if (!pauseTimer_.isActive()) {
        return std::nullopt;
    }
    return Clock::system().now().addingSeconds(static_cast<double>(pauseTimer_.remainingTime()) / 1000);
}

// ---- Hot keys ----

void AppServices::registerHotKeys() {
    GlobalHotKeys& hotKeys = *environment_.hotKeys;
    for (std::optional<GlobalHotKeys::Id>* id : {&hotKey_, &stackHotKey_}) {
        if (*id) {
            hotKeys.unregisterHotKey(**id);
            id->reset();
        }
    }
    if (hotKeysSuspended_) {
        return;
    }
    // The key codes name keys by what they type, so the default follows the keyboard layout.
    const Shortcut shortcut = preferences_->shortcut();
    auto registered = hotKeys.registerHotKey(shortcut.keyCode, shortcut.modifiers, [self = QPointer(this)] {
        if (self) {
            emit self->panelToggleRequested();
        }
    });
    if (registered) {
        hotKey_ = *registered;
    } else {
        log.error("shortcut is taken by another app ({})", message(registered.error()));
        if (registered.error() == HotKeyError::taken) {
            tellTaken(shortcut);
        }
    }

    if (!toggleStack) {
        return;
    }
    auto stack = hotKeys.registerHotKey(keyCodeC, stackModifiers, [self = QPointer(this)] {
        if (self && self->toggleStack) {
            self->toggleStack();
        }
    });
    if (stack) {
        stackHotKey_ = *stack;
    } else {
        log.error("{} is taken by another app", KeyCodes::displayText(keyCodeC, stackModifiers));
        if (stack.error() == HotKeyError::taken) {
            tellTaken({keyCodeC, stackModifiers, KeyCodes::displayText(keyCodeC, stackModifiers)});
        }
    }
}

void AppServices::setHotKeysSuspended(bool suspended) {
    if (hotKeysSuspended_ == suspended) {
        return;
    }
    hotKeysSuspended_ = suspended;
    registerHotKeys();
}

std::optional<HotKeyError> AppServices::checkShortcut(const Shortcut& shortcut) {
    if (toggleStack && shortcut.keyCode == keyCodeC && shortcut.modifiers == stackModifiers) {
        return HotKeyError::taken;
    }
    GlobalHotKeys& hotKeys = *environment_.hotKeys;
    // Our own chords are held unless the recorder has them given back.
    if (!hotKeysSuspended_ && shortcut.keyCode == preferences_->shortcut().keyCode &&
        shortcut.modifiers == preferences_->shortcut().modifiers && hotKey_) {
        return std::nullopt;
    }
    auto trial = hotKeys.registerHotKey(shortcut.keyCode, shortcut.modifiers, [] {});
    if (!trial) {
        return trial.error();
    }
    hotKeys.unregisterHotKey(*trial);
    return std::nullopt;
}

void AppServices::tellTaken(const Shortcut& shortcut) {
    // Once per shortcut and run: every settings change registers again.
    if (toldTaken_.insert({shortcut.keyCode, shortcut.modifiers}).second) {
        emit hotKeyTaken(shortcut);
    }
}

// ---- Bridge and termination ----

nlohmann::json AppServices::bridgeStatus() const {
    return {{"captureEnabled", !isPaused()}, {"sourceCaptureEnabled", preferences_->useChromeSourceInfo()}};
}

void AppServices::terminate() {
    if (terminated_) {
        return;
    }
    terminated_ = true;
    // A running stack puts the clipboard back as it found it.
    if (stack_) {
        stack_->end();
    }
    // An import still going takes back what it wrote, and nothing of it runs once the lock and
    // the library are gone.
    if (transfer_) {
        transfer_->terminate();
    }
    if (library_ && preferences_->historyMode() == HistoryMode::sessionOnly) {
        library_->clearHistory(false);
    }
    if (bridge_) {
        bridge_->stop();
    }
    // The clearing is on the write queue: the library's end runs it before the process goes.
}

} // namespace orvel
