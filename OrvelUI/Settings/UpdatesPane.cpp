// The Updates pane: automatic checks and the manual check go through the update framework's
// controller; the beta flag is a setting. Without a controller (every Linux build: updates come
// from the distribution's packages) the pane says so and still stores the beta flag.
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/Updater.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"

#include <QHBoxLayout>

namespace orvel {

QWidget* makeUpdatesPane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    UpdateController* controller = context.updater != nullptr ? context.updater->controller() : nullptr;
    auto* pane = new SettingsPaneView;

    SettingsGroup* updates = pane->addGroup(
        QStringLiteral("Updates"),
        QStringLiteral("Updates are signed and verified before they install. They download quietly and install when you "
                       "restart Tavra."));
    updates->add(new SettingRow(QStringLiteral("Check for updates automatically"), std::nullopt,
                                boundSwitch([controller] { return controller != nullptr && controller->automaticallyChecks(); },
                                            [controller](bool on) {
                                                if (controller != nullptr) {
                                                    controller->setAutomaticallyChecks(on);
                                                }
                                            })));
    updates->add(new SettingRow(QStringLiteral("Get beta updates"), QStringLiteral("Try new features early. Betas can be rough."),
                                preferenceSwitch(prefs, Preferences::Setting::betaUpdates, &Preferences::betaUpdates,
                                                 &Preferences::setBetaUpdates)));
    auto* line = new QWidget;
    auto* buttons = new QHBoxLayout(line);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* check = new SecondaryButton(QStringLiteral("Check Now"), line);
    check->setEnabled(controller != nullptr);
    QObject::connect(check, &QPushButton::clicked, check, [controller] {
        if (controller != nullptr) {
            controller->checkForUpdates();
        }
    });
    buttons->addWidget(check);
    buttons->addStretch(1);
    updates->add(line);
    if (controller == nullptr) {
        updates->add(SettingsText::note(QStringLiteral("Updates aren\u2019t configured in this build.")));
    }
    return pane;
}

} // namespace orvel
