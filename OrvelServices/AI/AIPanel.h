#pragma once

#include "OrvelServices/AI/AITask.h"
#include "OrvelServices/PanelModel/AIResultState.h"

#include <optional>

namespace orvel {

class PanelViewModel;

// What the AI controller uses of the search panel: its model, the result overlay and the
// slot for the running action's task. The panel controller provides it; the AI controller
// holds it weakly.
class AIPanel {
public:
    virtual ~AIPanel() = default;

    virtual PanelViewModel& model() = 0;
    // Sets the model's AI result, shows it as the overlay and focuses the search field.
    virtual void presentAIResult(AIResultState result) = 0;
    // The task of the running action, if any. The panel cancels it when the user dismisses
    // the result.
    virtual std::optional<AITask>& aiTask() = 0;
};

} // namespace orvel
