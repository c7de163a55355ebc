#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace orvel::test {

// Runs the event loop until the condition holds or the time is up; returns as soon as it holds.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for a while, so that events that should not come have their chance.
inline void pumpFor(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

} // namespace orvel::test
