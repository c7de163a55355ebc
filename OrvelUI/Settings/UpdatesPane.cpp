// The Updates pane: automatic checks and the manual check go through the update framework's
// controller; the beta flag is a setting. Without a controller (every Linux build: updates come
// from the distribution's packages) none of these would do anything, so the pane shows only what
// the build does.
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/Updater.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>

namespace orvel {

QWidget* makeUpdatesPane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    UpdateController* controller = context.updater != nullptr ? context.updater->controller() : nullptr;
    auto* pane = new SettingsPaneView;
    if (controller == nullptr) {
        SettingsGroup* updates = pane->addGroup(ui::Tr::tr("Updates"), std::nullopt);
        updates->add(SettingsText::statement("shippingbox", Theme::accent,
                                             ui::Tr::tr(UpdatesPane::packagedTitle),
                                             ui::Tr::tr(UpdatesPane::packagedDetail)));
        return pane;
    }

    SettingsGroup* updates = pane->addGroup(
        ui::Tr::tr("Updates"),
        ui::Tr::tr(
            "Updates are signed and verified before they install. They download quietly and install when you "
            "restart Tavra."));
    updates->add(
        new SettingRow(ui::Tr::tr("Check for updates automatically"), std::nullopt,
                       boundSwitch([controller] { return controller->automaticallyChecks(); },
                                   [controller](bool on) { controller->setAutomaticallyChecks(on); })));
    updates->add(new SettingRow(ui::Tr::tr("Get beta updates"),
                                ui::Tr::tr("Try new features early. Betas can be rough."),
                                preferenceSwitch(prefs, Preferences::Setting::betaUpdates,
                                                 &Preferences::betaUpdates, &Preferences::setBetaUpdates)));
    auto* line = new QWidget;
    auto* buttons = new QHBoxLayout(line);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* check = new SecondaryButton(ui::Tr::tr("Check Now"), line);
    QObject::connect(check, &QPushButton::clicked, check, [controller] { controller->checkForUpdates(); });
    buttons->addWidget(check);
    buttons->addStretch(1);
    updates->add(line);
    return pane;
}

} // namespace orvel
