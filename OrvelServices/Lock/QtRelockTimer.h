#pragma once

#include "OrvelServices/Lock/RelockTimer.h"

#include <QTimer>

#include <cstdint>

namespace orvel {

// RelockTimer on a QTimer of the calling thread. QTimer counts in int milliseconds (about
// 24.8 days), so a longer wait runs as a chain of shorter shots.
class QtRelockTimer final : public RelockTimer {
public:
    QtRelockTimer();

    void start(double seconds, std::function<void()> fire) override;
    void stop() override;

private:
    void armNextStep();
    void stepElapsed();

    QTimer timer_;
    std::int64_t remainingMilliseconds_ = 0;
    std::function<void()> fire_;
};

} // namespace orvel
