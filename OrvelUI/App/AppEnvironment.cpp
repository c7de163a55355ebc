/*
 * Assembles the parts the application runs on against a real X11 desktop: folders, settings,
 * clipboard, keyring and the ways to speak to the user. The parts are built at once, except the
 * bridge, which is handed over as a factory, and the alert and the notice, which are shown through
 * callbacks when somebody calls them.
 */
#include "OrvelUI/App/AppEnvironment.h"

#include "OrvelCapture/SessionEvents.h"
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Keyring/Keychain.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPlatform/Auth/PamOwnerCheck.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelUI/App/MessageBoxMCPPrompt.h"
#include "OrvelUI/App/OwnerPasswordDialog.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Shared/HUD.h"
#include "OrvelServices/Secrets/RemoteConfig.h"
#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/Tr.h"


namespace orvel {

AppEnvironment AppEnvironment::desktop(std::vector<std::string> arguments) {
    AppEnvironment environment;
    environment.dataDirectory = AppPaths::dataDirectory();
    environment.cacheDirectory = AppPaths::cacheDirectory();
    environment.arguments = std::move(arguments);
    environment.defaults = std::make_unique<UserDefaults>();
    environment.pasteboard = std::make_unique<X11Pasteboard>();
    environment.hotKeys = std::make_unique<X11GlobalHotKeys>();
    environment.keyPoster = std::make_unique<X11KeyPoster>();
    environment.activeWindow = std::make_unique<X11ActiveWindow>();
    environment.keychain = std::make_unique<SecretServiceKeychain>();
    environment.ownerCheck = std::make_shared<PamOwnerCheck>(OwnerPasswordDialog::prompt(), OwnerPasswordDialog::closed());
    // A plain pointer to an object reached by reference: unlike the parts held by smart pointers
    // here, the scheduler is not owned by the environment and must not be deleted through it.
    environment.scheduler = &PasteScheduler::qtTimers();
    environment.sessionEvents = std::make_unique<SessionEvents>();
    environment.sessionEvents->connectToBuses();
    environment.remoteConfig = std::make_unique<RemoteConfig>();
    // Deferred because the bridge needs the preferences, which are not made here; the caller
    // passes them in and owns the bridge it gets back.
    environment.makeBridge = [](Preferences& preferences) { return std::make_unique<BrowserBridge>(preferences); };
    environment.mcpPrompt = std::make_unique<MessageBoxMCPPrompt>();
    environment.alert = [](const QString& message, const QString& informative) {
        // The card has a single button, so the answer of ask() carries no choice and is dropped.
        ThemedAlert(message, informative, {{ui::Tr::tr("OK")}}).ask();
    };
    environment.notify = [](const QString& message) {
        HUD::shared().show(message, "exclamationmark.triangle", 4);
    };
    return environment;
}

} // namespace orvel
