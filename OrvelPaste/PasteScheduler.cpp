#include "OrvelPaste/PasteScheduler.h"

#include <QTimer>

namespace orvel {

namespace {

class QtTimerScheduler final : public PasteScheduler {
public:
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        // The pauses are part of the behaviour: no coarse timer slack.
        QTimer::singleShot(delay, Qt::PreciseTimer, [task = std::move(task)] { task(); });
    }
};

} // namespace

PasteScheduler& PasteScheduler::qtTimers() {
    static QtTimerScheduler scheduler;
    return scheduler;
}

} // namespace orvel
