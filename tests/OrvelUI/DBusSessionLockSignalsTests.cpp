/*
 * Checks which D-Bus signals make DBusSessionLockSignals report sleep or a lock, using a private
 * dbus-daemon in place of the real buses. PrivateBus starts the daemon and hands out named
 * connections; one of them owns logind's service name, one is an unrelated sender and one carries
 * the listener. The send helper emits signals with one boolean argument, and the tests wait for
 * the listener's count to rise. Without a usable daemon the signal test is skipped.
 */
#include "OrvelUI/Library/DBusSessionLockSignals.h"

#include "EventLoop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace orvel {
namespace {

// A bus daemon of the test's own, so the test needs no session and disturbs none.
class PrivateBus {
public:
    // Failure is not reported here: with no executable, no start or no output within 5 seconds,
    // address_ stays empty and isRunning() returns false.
    PrivateBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            return;
        }
        // With --nofork the daemon stays the direct child of QProcess, so the destructor can end
        // it. The address is printed on descriptor 1, standard output, from where readLine takes
        // it.
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        // Qt keeps named connections in a global registry, so they are closed by name, and before
        // the daemon goes away.
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.terminate();
        daemon_.waitForFinished();
    }

    bool isRunning() const { return !address_.isEmpty(); }

    QDBusConnection connect(const QString& role) {
        // connectToBus returns the existing connection when a name is already in use. The static
        // counter, shared by all instances, keeps names apart even when a role repeats: the first
        // ends in "logind-1", the next in "stranger-2".
        static std::atomic<int> serial = 0;
        const QString name = QStringLiteral("tavra-lock-test-%1-%2").arg(role).arg(++serial);
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

void send(QDBusConnection& from, const char* path, const char* interface, const char* member, bool value) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(path), QString::fromLatin1(interface), QString::fromLatin1(member));
    signal << value;
    // A true result means the message was queued, not delivered, so callers still have to wait. A
    // failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(from.send(signal));
}

TEST(DBusSessionLockSignals, SleepFromLogindAndScreenLocksAreHeardWakesAndUnlocksAreNot) {
    test::ensureApplication();
    PrivateBus bus;
    if (!bus.isRunning()) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    // Owning this name makes the connection pass for logind on this bus; the stranger sends the
    // same sleep signal without it.
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    QDBusConnection own = bus.connect(QStringLiteral("listener"));

    // The private bus stands for both the system and the session bus.
    DBusSessionLockSignals listener(own, own);
    EXPECT_EQ(listener.subscriptionCount(), 4);
    int heard = 0;
    QObject::connect(&listener, &SessionLockSignals::sleepingOrLocking, [&] { ++heard; });

    // Each sender's messages arrive in order, so an ignored signal sent before a heard one
    // from the same sender would be counted by the time the heard one is.
    send(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false);
    send(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true);
    // Waits for at least one, then checks for exactly one, so that a counted wake signal shows up
    // as a surplus.
    ASSERT_TRUE(test::waitFor([&] { return heard >= 1; }));
    EXPECT_EQ(heard, 1);

    // Only logind may announce sleep; any screen saver may announce a lock.
    send(stranger, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true);
    send(stranger, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", false);
    send(stranger, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", true);
    ASSERT_TRUE(test::waitFor([&] { return heard >= 2; }));
    // A total of 2 means that neither the stranger's sleep signal nor the unlock was counted, as
    // both went out before the lock.
    EXPECT_EQ(heard, 2);

    send(stranger, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false);
    send(stranger, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true);
    ASSERT_TRUE(test::waitFor([&] { return heard >= 3; }));
    EXPECT_EQ(heard, 3);
}

TEST(DBusSessionLockSignals, MissingBusesAreSkipped) {
    test::ensureApplication();
    // No socket exists at this path, so Qt returns an unconnected connection object, and the
    // listener must accept it for both buses without subscribing.
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/tavra-lock-test"), QStringLiteral("tavra-lock-test-nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    const DBusSessionLockSignals listener(nowhere, nowhere);
    EXPECT_EQ(listener.subscriptionCount(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("tavra-lock-test-nowhere"));
}

} // namespace
} // namespace orvel
