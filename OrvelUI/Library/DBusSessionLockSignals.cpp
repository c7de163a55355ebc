/*
 * Subscribes to sleep and screen-lock signals over D-Bus and turns both into the one signal
 * sleepingOrLocking. Both constructors end in subscribe, which treats the two buses separately: a
 * missing bus or a refused subscription is left out, and the object works with the rest. From then
 * on the buses call the two slots, which pass on only the start of a sleep or a lock.
 */
#include "OrvelUI/Library/DBusSessionLockSignals.h"

#include "OrvelCore/Log.h"

#include <QDBusConnection>

namespace orvel {
namespace {

const Logger log("lock");

struct ScreenSaver {
    const char* path;
    const char* interface;
};

// KDE answers on both freedesktop paths; a lock seen twice just closes a closed window.
constexpr ScreenSaver screenSavers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

} // namespace

DBusSessionLockSignals::DBusSessionLockSignals(QObject* parent) : SessionLockSignals(parent) {
    subscribe(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

DBusSessionLockSignals::DBusSessionLockSignals(QDBusConnection systemBus, QDBusConnection sessionBus,
                                               QObject* parent)
    : SessionLockSignals(parent) {
    subscribe(std::move(systemBus), std::move(sessionBus));
}

// The slots are named as text in SLOT, so a renamed slot or another parameter type shows only at
// run time, when connect returns false.
void DBusSessionLockSignals::subscribe(QDBusConnection systemBus, QDBusConnection sessionBus) {
    // Only logind itself may say the machine sleeps.
    if (systemBus.isConnected() &&
        systemBus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                          this, SLOT(prepareForSleep(bool)))) {
        // The count can reach four: one for sleep, and one for each of the three screen saver
        // entries.
        ++subscriptions_;
    } else {
        log.notice("no system bus: sleep does not close the unlock window");
    }
    if (!sessionBus.isConnected()) {
        log.notice("no session bus: screen locks do not close the unlock window");
        // Only the lock signals are lost here; a sleep subscription made above stays.
        return;
    }
    for (const ScreenSaver& saver : screenSavers) {
        // Any sender: the screen saver's bus name differs between desktops.
        if (sessionBus.connect(QString(), QString::fromLatin1(saver.path),
                               QString::fromLatin1(saver.interface), QStringLiteral("ActiveChanged"), this,
                               SLOT(screenSaverActiveChanged(bool)))) {
            ++subscriptions_;
        }
    }
}

void DBusSessionLockSignals::prepareForSleep(bool starting) {
    // false means the machine has woken up.
    if (starting) {
        emit sleepingOrLocking();
    }
}

void DBusSessionLockSignals::screenSaverActiveChanged(bool active) {
    if (active) {
        emit sleepingOrLocking();
    }
}

} // namespace orvel
