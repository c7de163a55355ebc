#pragma once

#include "OrvelServices/Transfer/TransferService.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace orvel::test {

// Holds the next export or import at its first step past 30 % (or the first that `at` picks)
// until released, so that a test can act in the middle of a run; the hook goes when this does.
class TransferHold {
public:
    explicit TransferHold(std::function<bool(double done)> at = [](double done) { return done >= 0.3; }) {
        TransferService::setStepHook([this, at = std::move(at)](double done) {
            if (!at(done)) {
                return;
            }
            std::unique_lock lock(mutex_);
            if (!held_) {
                held_ = true;
                wake_.wait(lock, [this] { return released_; });
            }
        });
    }
    ~TransferHold() {
        release();
        TransferService::setStepHook({});
    }
    TransferHold(const TransferHold&) = delete;
    TransferHold& operator=(const TransferHold&) = delete;

    bool held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    bool released_ = false;
};

} // namespace orvel::test
