#pragma once

#include <functional>

namespace orvel {

// The one-shot timer that closes the unlock window. Tests replace it with one they fire
// by hand.
class RelockTimer {
public:
    virtual ~RelockTimer() = default;

    // Calls `fire` once, on the owner's thread, after `seconds` (negative counts as 0);
    // replaces any shot still pending.
    virtual void start(double seconds, std::function<void()> fire) = 0;
    // Drops the pending shot, if any.
    virtual void stop() = 0;
};

} // namespace orvel
