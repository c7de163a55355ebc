#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace orvel {

// Hands calls from worker threads to a QObject on its own (main) thread. The owner closes it
// when it goes, so a worker that finishes later posts to nobody. Shared by the owner and every
// worker it starts.
template <class Receiver>
class MainThreadMailbox {
public:
    explicit MainThreadMailbox(Receiver* receiver) : receiver_(receiver) {}

    static std::shared_ptr<MainThreadMailbox> make(Receiver* receiver) {
        return std::make_shared<MainThreadMailbox>(receiver);
    }

    void post(std::function<void(Receiver&)> call) {
        std::lock_guard lock(mutex_);
        if (!receiver_) {
            return;
        }
        Receiver* target = receiver_;
        // Qt drops a call still queued when the receiver is destroyed, with its other events.
        QMetaObject::invokeMethod(
            target, [target, call = std::move(call)] { call(*target); }, Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

private:
    std::mutex mutex_;
    Receiver* receiver_;
};

} // namespace orvel
