// The shell's way into the settings window: the services the panes use, taken from the
// application's services when the window is first asked for.
#include "OrvelCapture/ScreenshotWatcher.h"
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Secrets/RemoteConfig.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelUI/App/ClearHistoryAlert.h"
#include "OrvelServices/App/LaunchAtLogin.h"
#include "OrvelUI/Settings/AppListEditor.h"
#include "OrvelUI/Settings/ApplicationPicker.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Shared/FileDialogs.h"
#include "OrvelUI/Shared/Tr.h"

#include <QStandardPaths>

namespace orvel {

// Builds the context and the window controller on the first call only; later calls reuse settings_
// and just show it. The callbacks ask the services again each time they run, while a value such as
// fetchesRemoteRules is worked out once, at that first call.
void AppController::openSettings(std::optional<std::string> section) {
    if (!settings_) {
        AppServices& services = *services_;
        SettingsContext context(services.preferences());
        context.library = services.library();
        context.access = &services.access();
        context.updater = updater_.get();
        context.snippets = snippets_.get();
        context.dataDirectory = services.dataDirectory();
        // The null test must come first; an absent remote configuration counts as not going
        // online.
        context.fetchesRemoteRules = services.remoteConfig() && services.remoteConfig()->goesOnline();
        // Captures the address of the service itself, not the local reference, which ends with
        // this function; the service has to outlive the context.
        context.canPostKeys = [service = &services.pasteService()] { return service->canPostKeys(); };
        context.transfer = services.transfer();
        context.isLaunchAtLogin = [] { return LaunchAtLogin::isEnabled(); };
        context.setLaunchAtLogin = [](bool on) { setLaunchAtLogin(on); };
        // The library pointer is taken as it is now and may be null, in which case the callback
        // does nothing.
        context.confirmClearHistory = [library = services.library()](QWidget* parent) {
            if (library != nullptr) {
                confirmClearHistory(*library, parent);
            }
        };
        context.screenshotLocations = [] { return ScreenshotWatcher::systemLocations(); };
        context.desktopFolder = [] {
            return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString());
        };
        context.chooseFolder = [](QWidget* parent) -> std::optional<std::filesystem::path> {
            const auto folder = FileDialogs::folder(
                parent, ui::Tr::tr("Choose a Folder to Watch"),
                FileDialogs::startFolder({QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)}));
            // A dialog that gives no folder becomes nullopt, so the caller can tell it from a
            // chosen path.
            if (!folder) {
                return std::nullopt;
            }
            return std::filesystem::path(folder->toStdString());
        };
        context.appDisplayName = installedAppName;
        context.chooseApplications = &ApplicationPicker::choose;
        // The guarded pointer turns null when the controller is destroyed: a late call then does
        // nothing here, and the shortcut check below answers unavailable.
        context.suspendHotKeys = [self = QPointer(this)](bool suspended) {
            if (self) {
                self->setHotKeysSuspended(suspended);
            }
        };
        context.checkShortcut = [self = QPointer(this)](const Shortcut& shortcut) -> std::optional<HotKeyError> {
            return self ? self->checkShortcut(shortcut) : std::optional(HotKeyError::unavailable);
        };
        context.appVersion = AppPaths::appVersion();
        context.openWhatsNew = [this] { openWhatsNew(); };
        context.sendFeedback = [this] { sendFeedback(); };
        // An optional hook, run after the fields above are set and before the context is moved
        // into the controller.
        if (wireSettings) {
            wireSettings(context);
        }
        settings_ = std::make_unique<SettingsWindowController>(std::move(context));
    }
    // The view borrows the characters of section, so it is valid only until this call returns.
    settings_->show(section ? std::optional<std::string_view>(*section) : std::nullopt);
}

} // namespace orvel
