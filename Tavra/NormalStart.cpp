#include "Tavra/NormalStart.h"

#include "Tavra/EntryMode.h"
#include "Tavra/QuitSignals.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/App/LegacyMigration.h"
#include "OrvelUI/App/MoveToApplications.h"
#include "OrvelUI/App/SingleInstance.h"
#include "OrvelUI/Library/ClipLibrary.h"
#include "OrvelUI/Shared/Theme.h"

#include <QApplication>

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
        fmt::print(stderr, "{}\n", noDisplayMessage);
        return 1;
    }
    // Tavra runs on X11 (or Xwayland) whatever platform the session prefers.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavra"));
    QApplication::setDesktopFileName(QString::fromLatin1(SingleInstance::baseName));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::applyPalette(application, Appearance::current());

    SingleInstance instance(SingleInstance::busName(AppPaths::scratchDataDirectory()));
    if (instance.claim() == SingleInstance::Claim::alreadyRunning) {
        SingleInstance::activateRunning(instance.name());
        return 0;
    }

    if (!LegacyMigration::run()) {
        return 1;
    }
    if (MoveToApplications::offerIfNeeded()) {
        return 0;
    }

    const auto folder = AppPaths::dataDirectory();
    auto store = ClipStore::open(folder);
    if (!store) {
        fmt::print(stderr, "Tavra could not open its history in {}: {}\n", folder.string(),
                   store.error().description());
        return 1;
    }
    ClipLibrary library(std::shared_ptr<ClipStore>(std::move(*store)));

    // The application controller takes over from here once it exists: it is created now,
    // made the owner of `library`, connected to `instance`'s activated() ("open again"), and
    // queues the benchmark hooks of `options` (scroll benchmark first).
    [[maybe_unused]] const StartOptions options = startOptions(arguments);

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &QCoreApplication::quit);
    log.notice("running on {}", folder.string());
    QApplication::exec();
    return 0;
}

} // namespace orvel
