#pragma once

#include <chrono>
#include <functional>

namespace orvel {

// Runs work on the main thread after a delay, without blocking it meanwhile: the
// pauses of a paste sequence and the delayed restore go through here, so tests can
// move time by hand.
class PasteScheduler {
public:
    virtual ~PasteScheduler() = default;

    // Runs the task once, on the calling (main) thread, when the delay has passed.
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    // Precise single-shot Qt timers on the calling thread's event loop. Stateless and
    // alive for the whole process, so scheduled work may outlive its caller.
    static PasteScheduler& qtTimers();
};

} // namespace orvel
