#pragma once

#include <QObject>

#include <cstdint>

namespace orvel {

// The trigger of the "Copied" pulse: each increment of the tick plays one pulse in every view
// bound to it. Never reset. Main thread only.
class NotchPulseState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::int64_t tick() const { return tick_; }
    void setTick(std::int64_t tick) {
        if (tick_ != tick) {
            tick_ = tick;
            emit tickChanged();
        }
    }
    void increment() { setTick(tick_ + 1); }

signals:
    void tickChanged();

private:
    std::int64_t tick_ = 0;
};

} // namespace orvel
