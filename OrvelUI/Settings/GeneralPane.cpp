// The General pane: how the panel is called up, the login start, where the panel opens and how
// its rows look, and the notch shelf where a screen has a notch.
#include "OrvelUI/Settings/ChoiceWords.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/ShortcutRecorder.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

namespace orvel {
namespace {

using SettingsText::q;
using Setting = Preferences::Setting;

// Widths are set per picker, as the button choices are given 60 more than the position choices.
constexpr int positionWidth = 200;
constexpr int rowButtonsWidth = 260;

} // namespace

// Builds the pane once and returns it without a parent, so the caller has to place it in a widget
// tree or delete it. The pickers' closures hold the preferences by reference, not a copy, so the
// preferences must outlive the pane.
QWidget* makeGeneralPane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    auto* pane = new SettingsPaneView;

    SettingsGroup* tavra = pane->addGroup(ui::Tr::tr("Tavra"), std::nullopt);
    tavra->add(new SettingRow(ui::Tr::tr("Open Tavra with"),
                              ui::Tr::tr("Press the new shortcut to change it."),
                              new ShortcutRecorder(prefs, {context.suspendHotKeys, context.checkShortcut})));
    // The autostart entry is the system's, not a setting: the switch shows what is there after
    // every change and each time the pane is made.
    tavra->add(new SettingRow(ui::Tr::tr("Launch at login"), std::nullopt,
                              boundSwitch(context.isLaunchAtLogin, context.setLaunchAtLogin)));

    SettingsGroup* panel = pane->addGroup(ui::Tr::tr("Panel"), std::nullopt);
    // The picker reaches the setting through two closures, one reading and one writing, so the
    // pane keeps no copy of the value that could go stale.
    panel->add(
        new SettingRow(ui::Tr::tr("Open the panel"), std::nullopt,
                       preferencePicker<PanelPosition>(
                           prefs, Setting::panelPosition,
                           {{ui::Tr::tr("In the center"), PanelPosition::center},
                            {ui::Tr::tr("Next to the pointer"), PanelPosition::cursor}},
                           [&prefs] { return prefs.panelPosition(); },
                           [&prefs](PanelPosition value) { prefs.setPanelPosition(value); }, positionWidth)));
    std::vector<Choice<RowButtons>> buttons;
    // This list decides both which values are offered and their order in the picker. A value added
    // to RowButtons stays out of the pane until it is named here; its words come from ChoiceWords.
    for (const RowButtons value : {RowButtons::hoverAndSelection, RowButtons::hover, RowButtons::never}) {
        buttons.push_back({ChoiceWords::title(value), value});
    }
    panel->add(new SettingRow(
        ui::Tr::tr("Buttons on items"), ui::Tr::tr("AI, Preview and Copy, for using Tavra with the mouse."),
        preferencePicker<RowButtons>(
            prefs, Setting::rowButtons, std::move(buttons), [&prefs] { return prefs.rowButtons(); },
            [&prefs](RowButtons value) { prefs.setRowButtons(value); }, rowButtonsWidth)));
    panel->add(new SettingRow(ui::Tr::tr("Show more of long text"),
                              ui::Tr::tr("A second line and how much more there is."),
                              preferenceSwitch(prefs, Setting::showExcerpts, &Preferences::showExcerpts,
                                               &Preferences::setShowExcerpts)));
    // The hook is tested before it is called, so a context that leaves it unset counts as having
    // no notch. The question is asked once, while the pane is built; the row isn't added or taken
    // away by this code if the screens change afterwards.
    if (context.hasNotchedScreen && context.hasNotchedScreen()) {
        panel->add(new SettingRow(ui::Tr::tr("Recent items in the notch"),
                                  ui::Tr::tr("Point at the notch to see, search and paste what you copied."),
                                  preferenceSwitch(prefs, Setting::notchShelf, &Preferences::notchShelf,
                                                   &Preferences::setNotchShelf)));
    }
    return pane;
}

} // namespace orvel
