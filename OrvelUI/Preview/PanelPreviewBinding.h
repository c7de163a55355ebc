#pragma once

#include "OrvelServices/Lock/LockService.h"
#include "OrvelUI/Preview/PreviewActions.h"
#include "OrvelUI/Preview/PreviewScreen.h"

#include <memory>

namespace orvel {

class FileActions;
class PanelController;
class PreviewWindowController;
class UserDefaults;

// The search panel's preview: a preview controller placed beside the panel, whose actions call
// back into the panel controller, and which the panel then keeps (PanelController::setPreview).
namespace PanelPreviewBinding {

inline constexpr const char* unlockReason = LockService::unlockItemsReason;

// The ten actions for the panel's selected clip. Each does nothing once the panel controller is
// gone, and nothing that needs a clip when none is selected. `files` shows revealed files and
// must outlive the actions.
PreviewActions actions(PanelController& panel, FileActions& files);

// Makes the controller for `panel` (not yet handed to it). `defaults` and `files` must outlive it.
std::unique_ptr<PreviewWindowController> make(PanelController& panel, UserDefaults& defaults, FileActions& files,
                                              PreviewScreen::ContentFactory content = {});

} // namespace PanelPreviewBinding
} // namespace orvel
