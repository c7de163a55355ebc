#include "Tavra/PanelDevModes.h"

#include "Tavra/EntryMode.h"
#include "Tavra/NormalStart.h"
#include "Tavra/QuitSignals.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Auth/PamOwnerCheck.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/DevTools/PanelBenchmarks.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Shared/Theme.h"

#include <QApplication>
#include <QTimer>

#include <fmt/format.h>

#include <cstdio>
#include <memory>

namespace orvel {

bool isPanelDevMode(const ArgumentList& arguments) {
    const StartOptions options = startOptions(arguments);
    return options.benchOpen || options.benchScroll;
}

int runPanelDevMode(int& argc, char** argv, const ArgumentList& arguments) {
    if (!hasXDisplay()) {
        fmt::print(stderr, "{}\n", app::Tr::tr(noDisplayMessage.data()).toStdString());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavra"));
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::applyPalette(application, Appearance::current());

    const auto folder = AppPaths::dataDirectory();
    auto store = ClipStore::open(folder);
    if (!store) {
        fmt::print(stderr, "{}\n",
                   app::Tr::tr("Tavra could not open its history in %1: %2")
                       .arg(QString::fromStdString(folder.string()),
                            QString::fromStdString(store.error().description()))
                       .toStdString());
        return 1;
    }
    ClipLibrary library(std::shared_ptr<ClipStore>(std::move(*store)));
    UserDefaults defaults;
    Preferences preferences(defaults);
    X11Pasteboard pasteboard;
    X11KeyPoster keyPoster;
    X11ActiveWindow activeWindow;
    PasteService pasteService(pasteboard, keyPoster, activeWindow, PasteScheduler::qtTimers());
    // The measurements never unlock: a keyring in memory keeps them from touching the user's.
    MemoryKeychain keychain;
    LockService locker(keychain, std::make_shared<PamOwnerCheck>([](const PasswordRequest&) {
                           return std::optional<Password>();
                       }),
                       [] { return LockService::LockedClips::unknown; });
    PanelViewModel model(library);
    PanelController panel(model, preferences, pasteService, locker, activeWindow);

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &QCoreApplication::quit);

    const StartOptions options = startOptions(arguments);
    const auto print = [](const std::string& line) {
        fmt::print("{}\n", line);
        std::fflush(stdout);
    };
    const auto quit = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    // The history loads first, then the panel is rendered once, as at a normal launch.
    library.load([&] { panel.prewarm(); });
    if (options.benchScroll) {
        PanelBenchmarks::runScrollBenchmark(panel, print, quit);
    } else if (options.benchOpen) {
        PanelBenchmarks::runOpenBenchmark(panel, library, *options.benchOpen, print, quit);
    }
    return QApplication::exec();
}

} // namespace orvel
