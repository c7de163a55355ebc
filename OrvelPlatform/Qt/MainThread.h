#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace orvel {

// The way back to the main thread for work done on another thread. Made on the main thread for
// the object that wants the answer and copied into the work; `post` may be called from any
// thread. A posted call runs later on the main thread, in posting order, and only while the
// object still exists then: an answer that comes after it has gone reaches nobody.
template <class Receiver> class MainThreadReply {
public:
    explicit MainThreadReply(Receiver* receiver) : receiver_(receiver) {}

    template <class Call> void post(Call call) const {
        // Queued on the application object, which outlives every receiver; the guard is read
        // only there, on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver = receiver_, call = std::move(call)]() mutable {
                if (receiver) {
                    call(*receiver);
                }
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<Receiver> receiver_;
};

} // namespace orvel
