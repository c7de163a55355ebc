#include "OrvelServices/Lock/QtRelockTimer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel {
namespace {

// One QTimer shot at most; a day keeps each step well inside int milliseconds.
constexpr std::int64_t longestStepMilliseconds = std::int64_t{24} * 60 * 60 * 1000;
// Far beyond any relock setting, and still far inside int64 milliseconds.
constexpr double longestWaitSeconds = 1e12;

} // namespace

QtRelockTimer::QtRelockTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { stepElapsed(); });
}

void QtRelockTimer::start(double seconds, std::function<void()> fire) {
    timer_.stop();
    fire_ = std::move(fire);
    // NaN and negative waits fire at once.
    const double wait = seconds > 0 ? std::min(seconds, longestWaitSeconds) : 0.0;
    remainingMilliseconds_ = static_cast<std::int64_t>(std::ceil(wait * 1000));
    armNextStep();
}

void QtRelockTimer::stop() {
    timer_.stop();
    remainingMilliseconds_ = 0;
    fire_ = nullptr;
}

void QtRelockTimer::armNextStep() {
    const std::int64_t step = std::min(remainingMilliseconds_, longestStepMilliseconds);
    remainingMilliseconds_ -= step;
    timer_.start(static_cast<int>(step));
}

void QtRelockTimer::stepElapsed() {
    if (remainingMilliseconds_ > 0) {
        armNextStep();
        return;
    }
    // Taken out first: the action may start the timer again.
    auto fire = std::exchange(fire_, nullptr);
    if (fire) {
        fire();
    }
}

} // namespace orvel
