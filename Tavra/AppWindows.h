#pragma once

#include <memory>

namespace orvel {

class AIController;
class AppController;
class FileActions;
class NotchShelfController;
class PanelController;
class PanelViewModel;
class RecentPaste;
class StatusMenu;
struct PanelAIAdapter;

// The windows the application controller drives: the search panel with its model, the tray
// menu with its recent pastes, and the AI controller that runs actions into the panel. Made
// before launch; the parts are built inside the controller's launch, once the library exists.
class AppWindows {
public:
    explicit AppWindows(AppController& controller);
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    PanelController* panel() const { return panel_.get(); }
    NotchShelfController* notch() const { return notch_.get(); }

private:
    void build(AppController& controller);
    void buildNotch(AppController& controller);

    AppController& controller_;

    std::unique_ptr<AIController> ai_;
    std::unique_ptr<PanelViewModel> model_;
    std::unique_ptr<FileActions> files_;
    std::unique_ptr<PanelController> panel_;
    std::shared_ptr<PanelAIAdapter> aiPanel_;
    std::unique_ptr<RecentPaste> recent_;
    std::unique_ptr<StatusMenu> status_;
    // The shelf's own model over the same library, and the shelf.
    std::unique_ptr<PanelViewModel> notchModel_;
    std::unique_ptr<NotchShelfController> notch_;
};

} // namespace orvel
