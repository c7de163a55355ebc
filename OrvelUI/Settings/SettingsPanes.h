#pragma once

#include <QtGlobal>

#include "OrvelUI/Settings/SettingsSection.h"

#include <functional>
#include <optional>

class QWidget;

namespace orvel {

struct SettingsContext;

// The pane of each section. A pane is a plain widget made anew each time its section is shown;
// it reads the settings when made and writes every change straight back. A pane lives in a file
// of its own and is entered once in the table of SettingsPanes.cpp; a section without a pane
// shows a placeholder.
using SettingsPaneFactory = std::function<QWidget*(SettingsContext&)>;

namespace SettingsPanes {

// The pane's factory, none while the section has no pane yet.
std::optional<SettingsPaneFactory> factory(SettingsSection section);
// The section's pane, or the placeholder for a section without one.
QWidget* make(SettingsSection section, SettingsContext& context);
// The pane of a section not available yet (or without the services it needs).
QWidget* placeholderPane();
// The text of the placeholder row.
inline constexpr const char* placeholderText =
    QT_TRANSLATE_NOOP("OrvelUI", "This section isn\u2019t available yet.");

} // namespace SettingsPanes

// The panes of this folder, one file each.
QWidget* makeGeneralPane(SettingsContext& context);
QWidget* makeHistoryPane(SettingsContext& context);
QWidget* makePrivacyPane(SettingsContext& context);
QWidget* makePastePane(SettingsContext& context);
QWidget* makeScreenshotsPane(SettingsContext& context);
QWidget* makeLockedPane(SettingsContext& context);
QWidget* makeAIPane(SettingsContext& context);
QWidget* makeCollectionsPane(SettingsContext& context);
QWidget* makeSnippetsPane(SettingsContext& context);
QWidget* makeUpdatesPane(SettingsContext& context);
// What the Updates pane says in a build without an update framework (every Linux build).
namespace UpdatesPane {
inline constexpr const char* packagedTitle =
    QT_TRANSLATE_NOOP("OrvelUI", "Updates come through your package manager");
inline constexpr const char* packagedDetail =
    QT_TRANSLATE_NOOP("OrvelUI", "This build of Tavra never checks for, downloads or installs updates by "
                                 "itself. Your system\u2019s package "
                                 "manager brings new versions with your other updates.");
} // namespace UpdatesPane
// Storage and Import & Export need the library: without one they give none.
QWidget* makeStoragePane(SettingsContext& context);
QWidget* makeTransferPane(SettingsContext& context);
QWidget* makeAboutPane(SettingsContext& context);

} // namespace orvel
