#include "OrvelUI/Stack/StackHUDModel.h"

namespace orvel {

std::string StackHUDState::statusText() const {
    if (isFinished()) {
        return "Done";
    }
    if (isCollecting()) {
        return "Collecting";
    }
    return std::to_string(upcoming.size()) + " left";
}

void StackHUDModel::setState(StackHUDState state) {
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit changed();
}

} // namespace orvel
