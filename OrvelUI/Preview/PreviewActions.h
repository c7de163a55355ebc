#pragma once

#include <functional>

namespace orvel {

// Every command that leaves the preview: the preview never pastes, copies, opens or changes the
// selection itself, it calls one of these. What each does is the owner's (the search panel or
// the shelf); one value per preview controller, fixed when it is made. Main thread only.
struct PreviewActions {
    std::function<void()> paste;
    std::function<void()> pastePlain;
    std::function<void()> copy;
    // The clip's file, link, a new e-mail, or the page it came from.
    std::function<void()> open;
    std::function<void()> reveal;
    std::function<void()> share;
    std::function<void()> previous;
    std::function<void()> next;
    // Starts the authentication that opens the lock service's window and returns at once.
    std::function<void()> unlock;
    // The controller always puts its own animated hide here.
    std::function<void()> close;
};

} // namespace orvel
