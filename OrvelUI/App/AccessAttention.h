#pragma once

#include "OrvelUI/App/StatusMenu.h"

#include <optional>
#include <string_view>

namespace orvel {

class PanelViewModel;
class PasteboardAccessStatus;

// The clipboard-access state where the user meets it: the search panel's banner and its
// decision whether to restore the clipboard after a paste, and the tray's warning, whose entry
// opens the settings page that explains the state.
namespace AccessAttention {

// The settings section that holds the clipboard-access group.
inline constexpr std::string_view settingsSection = "privacy";

// The model takes the state now and again at every change.
void follow(PasteboardAccessStatus& status, PanelViewModel& model);
// Has the state read again, then gives the tray's warning for it; none while capture is not blocked.
std::optional<StatusMenu::AccessWarning> trayWarning(PasteboardAccessStatus& status);

} // namespace AccessAttention
} // namespace orvel
