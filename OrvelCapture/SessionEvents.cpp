/*
 * Turns D-Bus signals about sleep and screen locks into two Qt signals, one to suspend and one to
 * resume. connectToBuses must run first, since the constructor subscribes to nothing. After that
 * each bus calls one of the two slots, which maps its flag directly: true suspends, false resumes.
 * No state is kept between calls, so a lock followed by sleep emits suspendRequested twice, and
 * receivers must bear repeats.
 */
#include "OrvelCapture/SessionEvents.h"

#include "OrvelCore/Base/Log.h"

#include <QDBusConnection>

namespace orvel {

namespace {

const Logger log("capture");

struct Subscription {
    const char* path;
    const char* interface;
};

// KDE answers on both freedesktop paths.
constexpr Subscription screenSavers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

} // namespace

SessionEvents::SessionEvents(QObject* parent) : QObject(parent) {}

int SessionEvents::connectToBuses() {
    int connected = 0;
    QDBusConnection system = QDBusConnection::systemBus();
    // SLOT turns the signature into text, so changing the slot's parameter still compiles and
    // makes connect fail at run time.
    if (system.isConnected() &&
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                       this, SLOT(prepareForSleep(bool)))) {
        ++connected;
    } else {
        log.notice("no system bus: sleep is not noticed");
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const Subscription& subscription : screenSavers) {
            // Any sender: the screen saver's owner name differs between desktops.
            if (session.connect(QString(), QString::fromLatin1(subscription.path),
                                QString::fromLatin1(subscription.interface), QStringLiteral("ActiveChanged"),
                                this, SLOT(screenSaverActiveChanged(bool)))) {
                ++connected;
            }
        }
    } else {
        log.notice("no session bus: screen locks are not noticed");
    }
    // With both buses up and each subscription accepted this is 1 + 3 = 4, whichever screen saver
    // is running.
    return connected;
}

void SessionEvents::prepareForSleep(bool sleeping) {
    if (sleeping) {
        emit suspendRequested();
    } else {
        emit resumeRequested();
    }
}

void SessionEvents::screenSaverActiveChanged(bool active) {
    if (active) {
        emit suspendRequested();
    } else {
        emit resumeRequested();
    }
}

} // namespace orvel
