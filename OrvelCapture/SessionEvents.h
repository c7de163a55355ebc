#pragma once

#include <QObject>

namespace orvel {

// When the machine is about to sleep or the screen locks, and when it wakes or unlocks:
// logind's PrepareForSleep on the system bus and the screen savers' ActiveChanged
// (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) on the session bus. Buses that
// are missing are skipped. Main thread.
class SessionEvents final : public QObject {
    Q_OBJECT
public:
    explicit SessionEvents(QObject* parent = nullptr);

    // Subscribes to the signals; returns how many subscriptions the buses accepted.
    int connectToBuses();

    // The D-Bus signal handlers, public so that tests can drive them.
public slots:
    void prepareForSleep(bool sleeping);
    void screenSaverActiveChanged(bool active);

signals:
    // Sleep or lock begins.
    void suspendRequested();
    // Wake or unlock.
    void resumeRequested();
};

} // namespace orvel
