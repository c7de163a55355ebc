#include "Tavra/NormalStart.h"

#include "Tavra/EntryMode.h"
#include "Tavra/AppWindows.h"
#include "Tavra/QuitSignals.h"
#include "Tavra/SnapshotMode.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelServices/App/LaunchAtLogin.h"
#include "OrvelUI/App/LegacyMigration.h"
#include "OrvelServices/App/SingleInstance.h"
#include "OrvelUI/Onboarding/OnboardingWindows.h"
#include "OrvelUI/Preview/WebPagePreview.h"
#include "OrvelUI/Shared/Theme.h"

#include <QApplication>
#include <QThreadPool>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <memory>

namespace orvel {
namespace {

const Logger log("app");

} // namespace

bool hasXDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return usable;
}

int runNormalStart(int& argc, char** argv, const ArgumentList& arguments) {
    if (!hasXDisplay()) {
        fmt::print(stderr, "{}\n", app::Tr::tr(noDisplayMessage.data()).toStdString());
        return 1;
    }
    // Tavra runs on X11 (or Xwayland) whatever platform the session prefers.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The preview's web engine reads its sandbox setting once; the shared OpenGL context it
    // needs is made when the first web page, video or PDF preview loads its module.
    WebPagePreview::prepareEngineEnvironment();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavra"));
    QApplication::setDesktopFileName(QString::fromLatin1(SingleInstance::baseName));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Snapshots: --light or --dark holds before anything is drawn.
    const std::unique_ptr<SnapshotMode> snapshot = SnapshotMode::fromArguments(arguments.arguments());
    if (snapshot) {
        snapshot->applyAppearance();
    }
    Theme::applyPalette(application, Appearance::current());

    SingleInstance instance(SingleInstance::busName(AppPaths::scratchDataDirectory()));
    if (instance.claim() == SingleInstance::Claim::alreadyRunning) {
        // `tavra --panel` toggles the running copy's panel; a plain start opens it again.
        if (arguments.contains(AppController::panelFlag)) {
            SingleInstance::togglePanelOfRunning(instance.name());
        } else {
            SingleInstance::activateRunning(instance.name());
        }
        return 0;
    }

    if (!LegacyMigration::run()) {
        return 1;
    }

    QuitSignals quitSignals;
    // quit() does nothing before the main loop runs, yet a signal can arrive earlier through a
    // loop of its own, such as the alert of a history that cannot be opened. exit() ends every
    // running loop: the alert closes and the failed start ends with its status at once; a start
    // that did open goes straight to the termination steps.
    bool running = false;
    bool quitBeforeRunning = false;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, [&running, &quitBeforeRunning] {
        if (running) {
            QCoreApplication::quit();
            return;
        }
        quitBeforeRunning = true;
        QCoreApplication::exit(1);
    });
    AppController controller(AppEnvironment::desktop(arguments.arguments()));
    // Declared after the controller: the windows go first, while the library still exists.
    AppWindows windows(controller);
    controller.onCaptureRunning = [&controller, &windows, &snapshot] {
        // The older build's keyring items, off the main thread: the keyring's answers take
        // long, and capture and the windows are not kept waiting for them.
        QThreadPool::globalInstance()->start([] { LegacyMigration::moveKeychain(); });
        // Benchmark hooks of the panel queue here (scroll benchmark first), on the panel.
        if (snapshot) {
            snapshot->start(controller, windows);
        }
    };
    // The first-run window, What's New and the feedback form.
    OnboardingWindows onboarding(controller.onboardingHost());
    // A history that cannot be opened ends the start after the alert, with a failure status
    // that autostart and scripts can see.
    if (!controller.launch()) {
        return 1;
    }
    // Like the browser manifests: logging in starts this copy, installed or built.
    if (!snapshot) {
        LaunchAtLogin::keepCurrent();
    }
    // A second start asks this one to open again; `tavra --panel` for its panel.
    QObject::connect(&instance, &SingleInstance::activated, &controller, &AppController::reopen);
    QObject::connect(&instance, &SingleInstance::panelRequested, &controller, &AppController::togglePanel);

    [[maybe_unused]] const StartOptions options = startOptions(arguments);

    log.notice("running on {}", controller.dataDirectory().string());
    if (!quitBeforeRunning) {
        running = true;
        QApplication::exec();
    }
    // Logout, SIGTERM and Quit all end here: a session-only history is cleared before the end.
    controller.terminate();
    return 0;
}

} // namespace orvel
