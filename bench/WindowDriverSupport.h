#pragma once
// What the drivers that time real windows share: the report line, elapsed milliseconds, running
// the event loop until something holds, and noticing when a widget's paint has ended.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <fmt/core.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace orvel::bench {

// One line: the count, p50, p95 and max, and how many took longer than a 60 Hz frame.
inline void report(const std::string& what, const std::vector<double>& ms) {
    if (ms.empty()) {
        return;
    }
    const auto overFrame = std::ranges::count_if(ms, [](double value) { return value > 16.0; });
    fmt::print("{:<44} n={:<4} p50={:8.3f} ms  p95={:8.3f} ms  max={:8.3f} ms  over 16 ms: {}\n", what, ms.size(),
               percentile(ms, 0.5), percentile(ms, 0.95), *std::ranges::max_element(ms), overFrame);
}

inline double since(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` holds (or 20 s pass).
inline void waitUntil(const std::function<bool()>& done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

// Notes the end of the next paint of the armed object: the first turn of the event loop after
// its paint event.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QObject* target) : target_(target) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    void arm(QObject* target) {
        target_ = target;
        arm();
    }
    void arm() {
        painted_ = false;
        done_ = false;
    }
    bool done() const { return done_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint && watched == target_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] { done_ = true; });
        }
        return false;
    }

private:
    QObject* target_;
    bool painted_ = false;
    bool done_ = false;
};

} // namespace orvel::bench
