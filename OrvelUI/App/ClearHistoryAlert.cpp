/*
 * Builds the card that asks before the history is emptied, and puts it as a gate in front of the
 * library's clearing call.
 */
#include "OrvelUI/App/ClearHistoryAlert.h"

#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/Tr.h"

namespace orvel {

std::unique_ptr<ThemedAlert> clearHistoryAlert(QWidget* parent) {
    return std::make_unique<ThemedAlert>(
        ui::Tr::tr("Clear clipboard history?"),
        ui::Tr::tr("This removes every item except pinned and protected ones. It can\u2019t be undone."),
        std::vector<ThemedAlert::Button>{{ui::Tr::tr("Clear History"), ThemedAlert::Role::destructive},
                                         {ui::Tr::tr("Cancel"), ThemedAlert::Role::cancel}},
        "exclamationmark.triangle", parent);
}

bool confirmClearHistory(ClipLibrary& library, QWidget* parent) {
    // ask() answers with a button's index: 0 is Clear History, first in the list above; Cancel, at
    // 1, returns here with the library untouched.
    if (clearHistoryAlert(parent)->ask() != 0u) {
        return false;
    }
    library.clearHistory(false);
    return true;
}

} // namespace orvel
