#pragma once

#include "OrvelUI/Library/SessionLockSignals.h"

class QDBusConnection;

namespace orvel {

// Sleep from logind (org.freedesktop.login1.Manager PrepareForSleep on the system bus) and
// screen locks from the screen savers (org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver ActiveChanged on the session bus). A bus that is not there is
// skipped; the window then still closes on its timer.
class DBusSessionLockSignals final : public SessionLockSignals {
    Q_OBJECT

public:
    // The user's own system and session buses.
    explicit DBusSessionLockSignals(QObject* parent = nullptr);
    // Given buses, for tests on a private bus.
    DBusSessionLockSignals(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);

    // How many of the subscriptions the buses accepted.
    int subscriptionCount() const { return subscriptions_; }

private slots:
    void prepareForSleep(bool starting);
    void screenSaverActiveChanged(bool active);

private:
    void subscribe(QDBusConnection systemBus, QDBusConnection sessionBus);

    int subscriptions_ = 0;
};

} // namespace orvel
