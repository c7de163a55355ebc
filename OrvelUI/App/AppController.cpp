/*
 * Builds the services, starts them, and turns their signals into calls on the panel, notch,
 * onboarding and tray. Those parts are reached through callbacks that may be unset, so each is
 * tested before it is called. The constructor connects the signals, launch() starts the services
 * and makes the tray item, and captureRunning() later wires the windows and shows any onboarding
 * that had to wait. The destructor takes things down in the reverse direction, windows before
 * services.
 */
#include "OrvelUI/App/AppController.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelServices/Bridge/MCPPrompt.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelUI/App/MessageBoxMCPPrompt.h"
#include "OrvelUI/App/WindowKeys.h"
#include "OrvelUI/Panel/MenuBarGlyph.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Settings/Updater.h"
#include "OrvelUI/Shared/MenuBarCallout.h"
#include "OrvelUI/Stack/StackHUD.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>
#include <array>

namespace orvel {
namespace {

using ui::Tr;

const Logger log("app");

QString shortcutText(const Shortcut& shortcut) {
    return QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers));
}

// The services take the desktop; the shell keeps what it shows the user through.
ServicesEnvironment servicesPart(AppEnvironment& environment) {
    if (!environment.mcpPrompt) {
        environment.mcpPrompt = std::make_unique<MessageBoxMCPPrompt>();
    }
    // Only the base part is moved from. The constructor has already taken alert, notify and
    // statusItem in its initializer list, before this runs.
    return std::move(static_cast<ServicesEnvironment&>(environment));
}

} // namespace

AppController::AppController(AppEnvironment environment, QObject* parent)
    : QObject(parent), statusItemWanted_(environment.statusItem), alert_(std::move(environment.alert)),
      notify_(std::move(environment.notify)) {
    services_ = std::make_unique<AppServices>(servicesPart(environment));
    // Linux builds have no update framework: the updater has no controller, and answers the
    // beta question from the setting at each check.
    updater_ = std::make_unique<Updater>();
    // The QPointer turns null when the controller is destroyed; the answer is then false.
    updater_->wantsBeta = [self = QPointer(this)] { return self && self->preferences().betaUpdates(); };
    // Connected before launch() can run, so signals sent while the services start are received.
    follow();
}

AppController::~AppController() {
    terminate();
    // Either can be missing: the application may already be gone, and windowKeys_ is made only by
    // launch().
    if (QCoreApplication::instance() != nullptr && windowKeys_) {
        QCoreApplication::instance()->removeEventFilter(windowKeys_.get());
    }
    // The item has no parent, so it is freed here; null if it was never installed. It goes before
    // statusMenu_, which it shows but does not own.
    delete statusItem_.data();
    // The windows hold the services' parts: they go first.
    settings_.reset();
    snippets_.reset();
    stackHUD_.reset();
    services_.reset();
}

void AppController::follow() {
    AppServices* services = services_.get();
    connect(services, &AppServices::captureRunning, this, &AppController::captureRunning);
    // The callback is looked up at each signal, so one set after construction is picked up.
    connect(services, &AppServices::captured, this, [this] {
        if (notch.pulse) {
            notch.pulse();
        }
    });
    connect(services, &AppServices::libraryChanged, this, &AppController::libraryDidChange);
    connect(services, &AppServices::preferencesApplied, this, &AppController::preferencesApplied);
    // The menu is rebuilt first, so listeners to the controller's own signal find it up to date.
    connect(services, &AppServices::pauseChanged, this, [this] {
        rebuildStatusMenu();
        emit pauseChanged();
    });
    connect(services, &AppServices::panelToggleRequested, this, &AppController::togglePanel);
    connect(services, &AppServices::hotKeyTaken, this, &AppController::hotKeyTaken);
}

// ---- Launch ----

bool AppController::launch() {
    // A repeated call starts nothing again; it only tells whether there is a library.
    if (launched_) {
        return library() != nullptr;
    }
    // Set before the services start, so a failed launch is not tried again by a later call.
    launched_ = true;

    // No menu bar on this desktop: its window keys come from one filter.
    if (QCoreApplication::instance() != nullptr) {
        windowKeys_ = std::make_unique<WindowKeys>();
        QCoreApplication::instance()->installEventFilter(windowKeys_.get());
    }
    // On failure the rest is left unmade: no snippets, stack card or tray item. Code that can run
    // anyway must allow for these being null.
    if (const auto launched = services_->launch(); !launched) {
        showOpenHistoryFailure(launched.error());
        return false;
    }
    snippets_ = std::make_unique<SnippetController>(services_->snippets());
    stackHUD_ = std::make_unique<StackHUD>();
    stackHUD_->follow(*services_->pasteStack());
    // The card's window is made once the launch is done, not when the first stack waits for it.
    QTimer::singleShot(0, this, [this] {
        if (stackHUD_) {
            stackHUD_->prepare();
        }
    });
    installStatusItem();
    firstRunDecisions();
    return true;
}

void AppController::showOpenHistoryFailure(const StoreError& error) {
    if (alert_) {
        alert_(Tr::tr("Tavra couldn’t open its history"), QString::fromStdString(error.description()));
    }
}

void AppController::installStatusItem() {
    // Leaves statusItem_ and statusMenu_ null; rebuildStatusMenu() then returns at once.
    if (!statusItemWanted_ || !QSystemTrayIcon::isSystemTrayAvailable()) {
        log.notice("no system tray: the status item is left out");
        return;
    }
    // The glyph in the colour the tray asks for, else in the appearance's, again at each switch.
    const auto glyph = [window = &activeWindow()] {
        return Brand::trayIcon(Brand::trayForeground(window->trayForeground()));
    };
    auto* item = new QSystemTrayIcon(glyph());
    // With the item as context, the connection ends when the item is deleted.
    connect(&Appearance::current(), &Appearance::changed, item, [item, glyph] { item->setIcon(glyph()); });
    statusItem_ = item;
    item->setToolTip(Tr::tr("Tavra (%1)").arg(shortcutText(preferences().shortcut())));
    statusMenu_ = std::make_unique<QMenu>();
    statusMenu_->setAccessibleName(Tr::tr("Tavra"));
    // Rebuilt at each opening, so the entries show the state of that moment. The call below fills
    // it once before the tray receives it.
    connect(statusMenu_.get(), &QMenu::aboutToShow, this, &AppController::rebuildStatusMenu);
    rebuildStatusMenu();
    item->setContextMenu(statusMenu_.get());
    // A left click opens the same menu, as on trays that only know one.
    connect(item, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a plain click. Some desktops don't report where the icon is, and the menu
        // then opens at the pointer.
        if (reason == QSystemTrayIcon::Trigger && statusItem_ && statusMenu_) {
            const QRect icon = statusItem_->geometry();
            statusMenu_->popup(icon.isValid() ? icon.bottomLeft() : QCursor::pos());
        }
    });
    item->show();
}

// Clearing deletes the actions the menu owns, so pointers to its entries must not be kept from one
// rebuild to the next.
void AppController::rebuildStatusMenu() {
    if (!statusMenu_) {
        return;
    }
    statusMenu_->clear();
    // Until this callback is set, the menu holds only a Quit entry, so the user can still leave
    // the application.
    if (populateStatusMenu) {
        populateStatusMenu(*statusMenu_);
        return;
    }
    QAction* quit = statusMenu_->addAction(Tr::tr("Quit Tavra"));
    // Queued, so quitting starts from the event loop after the menu has finished handling the
    // click.
    connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// The windows are wired first, because wireWindows can set the panel and notch callbacks used
// right after it.
void AppController::captureRunning() {
    wireWindowsNow();
    if (panel.prewarm) {
        panel.prewarm();
    }
    if (notch.launch) {
        notch.launch();
    }
    // Reads and clears the flag in one step, so a further signal does not open the onboarding
    // again.
    if (std::exchange(onboardingPending_, false)) {
        showOnboardingNow();
    }
}

void AppController::wireWindowsNow() {
    // The panel, its model and the AI controller, with their callbacks; the tray menu shows
    // what they add from now on.
    if (wireWindows) {
        wireWindows(*this);
    }
    rebuildStatusMenu();
    if (onCaptureRunning) {
        onCaptureRunning();
    }
    // Comes after the wiring, since openPanel() does nothing while panel.show is unset.
    if (services_->hasArgument("--show-panel") || services_->hasArgument(panelFlag)) {
        openPanel();
    }
}

void AppController::firstRunDecisions() {
    const bool developerMode = std::ranges::any_of(
        std::array<std::string_view, 5>{"--bench-open", "--snapshot", "--pulse-demo", "--pulse-frames",
                                        "--notch-calibrate"},
        [this](std::string_view flag) { return services_->hasArgument(flag); });
    // Returns before the last seen version is stored, so a run with one of these arguments does
    // not use up the release notes.
    if (developerMode) {
        return;
    }
    // Until onboarding is completed, neither release notes nor callout appear, and the running
    // version is not stored as seen.
    if (!preferences().onboardingCompleted()) {
        // Built once capture runs: making the window must not hold the first copies back.
        if (isCaptureReady()) {
            showOnboardingNow();
        } else {
            onboardingPending_ = true;
        }
        return;
    }
    showWhatsNewIfNeeded();
    // A start at login still shows new release notes, but not the callout.
    if (launchedAsLoginItem()) {
        return;
    }
    // The delay is in seconds and the timer takes milliseconds: 1.5 would become 1500. The
    // shortcut is read when the timer fires, so a change made meanwhile is shown.
    QTimer::singleShot(static_cast<int>(runningCalloutDelay * 1000), this, [this] {
        log.notice("showing the running callout");
        MenuBarCallout::showRunning(statusItem_, shortcutText(preferences().shortcut()), false);
    });
}

void AppController::showOnboardingNow() {
    if (onboarding.showOnboarding) {
        onboarding.showOnboarding();
    }
}

// Shows notes only when a different version was seen before. With "1.2" stored and "1.3" running,
// it asks for the releases for "1.2"; with nothing stored, it shows none.
void AppController::showWhatsNewIfNeeded() {
    const std::string running = AppPaths::appVersion();
    if (const auto& seen = preferences().lastSeenVersion(); seen && *seen != running) {
        if (const auto newer = WhatsNew::releases(*seen); newer && onboarding.showWhatsNew) {
            onboarding.showWhatsNew(*newer);
        }
    }
    // Stored whether or not notes were shown, so the next start of the same version stays quiet.
    preferences().setLastSeenVersion(running);
}

void AppController::openWhatsNew() {
    if (onboarding.showWhatsNew) {
        onboarding.showWhatsNew(WhatsNew::allReleases());
    }
}

void AppController::sendFeedback() {
    if (onboarding.sendFeedback) {
        onboarding.sendFeedback();
    }
}

// The panel is told only while visible; the notch is told at every change.
void AppController::libraryDidChange() {
    if (panel.isVisible && panel.isVisible() && panel.libraryDidChange) {
        panel.libraryDidChange();
    }
    if (notch.libraryDidChange) {
        notch.libraryDidChange();
    }
}

void AppController::togglePanel() {
    // A panel without an isVisible callback counts as hidden, so the toggle tries to open it.
    if (!panel.isVisible || !panel.isVisible()) {
        openPanel();
    } else if (panel.closeNow) {
        panel.closeNow();
    }
}

void AppController::openPanel() {
    if (panel.show) {
        panel.show();
    }
}

// While onboarding is unfinished, it is brought forward in place of the callout.
void AppController::reopen() {
    if (!preferences().onboardingCompleted()) {
        if (onboarding.bringOnboardingForward) {
            onboarding.bringOnboardingForward();
        }
        return;
    }
    log.notice("showing the running callout again");
    MenuBarCallout::showRunning(statusItem_, shortcutText(preferences().shortcut()), true);
}

void AppController::hotKeyTaken(const Shortcut& shortcut) {
    if (notify_) {
        notify_(Tr::tr("%1 is used by another application. Choose another shortcut in the settings.")
                    .arg(shortcutText(shortcut)));
    }
}

} // namespace orvel
