#pragma once

#include <QObject>

namespace orvel {

// Tells the lock service that the machine is about to sleep or the screen is locking.
// The D-Bus listener derives from it; tests emit the signal on a plain instance.
class SessionLockSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void sleepingOrLocking();
};

} // namespace orvel
