/*
 * Derives the badge's text from the state on request and stores a new state before it signals, so
 * that a listener already reads the new one.
 */
#include "OrvelUI/Stack/StackHUDModel.h"

#include "OrvelUI/Shared/Tr.h"

#include <algorithm>
#include <climits>

namespace orvel {

std::string StackHUDState::statusText() const {
    if (isFinished()) {
        return ui::Tr::tr("Done").toStdString();
    }
    if (isCollecting()) {
        return ui::Tr::tr("Collecting").toStdString();
    }
    // The count goes in as an int, so larger sizes are capped.
    return ui::Tr::tr("%n left", nullptr, static_cast<int>(std::min<std::size_t>(upcoming.size(), INT_MAX)))
        .toStdString();
}

void StackHUDModel::setState(StackHUDState state) {
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit changed();
}

} // namespace orvel
