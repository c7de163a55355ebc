#pragma once

#include "OrvelPaste/PasteScheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvel::test {

// A scheduler whose time moves only when the test says so.
class ManualScheduler final : public PasteScheduler {
public:
    using Ms = std::chrono::milliseconds;

    // Told of each delay as it is scheduled, to interleave pauses with other fakes' logs.
    std::function<void(Ms)> onSchedule;

    void schedule(Ms delay, std::function<void()> task) override {
        if (onSchedule) {
            onSchedule(delay);
        }
        tasks_.push_back({now_ + delay, order_++, std::move(task)});
    }

    // Moves time forward by `by`, running every task that falls due on the way in time
    // order, those scheduled meanwhile included.
    void advance(Ms by) {
        const Ms until = now_ + by;
        for (;;) {
            const auto due = std::ranges::min_element(tasks_, [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == tasks_.end() || due->due > until) {
                break;
            }
            now_ = due->due;
            std::function<void()> task = std::move(due->run);
            tasks_.erase(due);
            task();
        }
        now_ = until;
    }

    std::size_t pending() const { return tasks_.size(); }
    Ms now() const { return now_; }

private:
    struct Task {
        Ms due;
        std::uint64_t order;
        std::function<void()> run;
    };
    std::vector<Task> tasks_;
    Ms now_{0};
    std::uint64_t order_ = 0;
};

} // namespace orvel::test
