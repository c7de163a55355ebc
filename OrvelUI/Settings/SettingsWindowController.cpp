/*
 * Puts the requested section into the shared state before making or raising the window, so a new
 * window is built with that section already selected.
 */
#include "OrvelUI/Settings/SettingsWindowController.h"

#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Shared/PointerScreen.h"

namespace orvel {

SettingsWindowController::SettingsWindowController(SettingsContext context) : context_(std::move(context)) {}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show(std::optional<std::string_view> section) {
    if (section) {
        if (const auto named = settingsSectionFromRaw(*section)) {
            state_.setSection(*named);
        }
    }
    if (!window_) {
        window_ = std::make_unique<SettingsWindow>(state_, context_);
        // Changing window flags hides a visible widget, so they are set once, before the first
        // show.
        window_->setWindowFlag(Qt::Window);
        window_->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    }
    PointerScreen::showOnPointerScreen(*window_);
}

} // namespace orvel
