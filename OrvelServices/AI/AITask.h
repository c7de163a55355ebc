#pragma once

#include <stop_token>

namespace orvel {

// The handle of one AI run that the panel keeps. Cancelling asks the run's worker to stop
// and returns at once; the worker ends on its own and its late results are dropped.
class AITask {
public:
    explicit AITask(std::stop_source stop) : stop_(std::move(stop)) {}

    void cancel() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }

private:
    std::stop_source stop_;
};

} // namespace orvel
