#pragma once

#include "OrvelCore/Base/Date.h"

#include <atomic>

namespace orvel::test {

// A clock that stands still until the test sets or moves it. Read from worker threads and the
// main thread alike.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double seconds = 700'000'000) : now_(seconds) {}

    Date now() const override { return Date{now_.load()}; }
    void set(double seconds) { now_ = seconds; }
    void advance(double seconds) { now_ = now_.load() + seconds; }

private:
    std::atomic<double> now_;
};

} // namespace orvel::test
