/*
 * Carries the clipboard-access state from the status object to the panel's model, by signal, and
 * to the tray, on request.
 */
#include "OrvelUI/App/AccessAttention.h"

#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

namespace orvel::AccessAttention {

void follow(PasteboardAccessStatus& status, PanelViewModel& model) {
    model.setPasteboardAccess(status.value());
    // With the model as context, Qt drops the connection when either object goes, so the captured
    // references are not used after that.
    QObject::connect(&status, &PasteboardAccessStatus::valueChanged, &model,
                     [&status, &model] { model.setPasteboardAccess(status.value()); });
}

std::optional<StatusMenu::AccessWarning> trayWarning(PasteboardAccessStatus& status) {
    status.refresh();
    switch (status.value()) {
    case PasteboardAccess::denied: return StatusMenu::AccessWarning::denied;
    case PasteboardAccess::askEachTime: return StatusMenu::AccessWarning::askEachTime;
    default: return std::nullopt;
    }
}

} // namespace orvel::AccessAttention
