/*
 * Plays the power-profiles service on the test's session bus and checks that the monitor follows
 * it. The fake answers property reads and sends change signals, while the monitor listens on
 * another connection of the same process. The test goes from no service through changes of profile
 * to the service disappearing, and the monitor may be active only while the profile is
 * "power-saver".
 */
#include "OrvelEnrich/PowerSaverMonitor.h"

#include "support/GuiApplicationEnvironment.h"
#include "OrvelPlatform/Qt/QtText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;

// The power-profiles daemon's one property, on a connection of its own on the test's session bus.
class FakePowerProfiles final : public QDBusVirtualObject {
public:
    // Registers the object before the service name, so whoever sees the name appear can already
    // read the property.
    explicit FakePowerProfiles(QString profile)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-power-profiles")),
          profile_(std::move(profile)) {
        EXPECT_TRUE(bus_.registerVirtualObject(toQString(PowerSaverMonitor::path), this));
        EXPECT_TRUE(bus_.registerService(toQString(PowerSaverMonitor::service)));
    }
    ~FakePowerProfiles() override {
        bus_.unregisterService(toQString(PowerSaverMonitor::service));
        bus_.unregisterObject(toQString(PowerSaverMonitor::path));
        QDBusConnection::disconnectFromBus("fake-power-profiles");
    }

    // Stores the value before signalling, so a read prompted by the signal gets the new profile.
    void setProfile(const QString& profile) {
        profile_ = profile;
        QDBusMessage signal = QDBusMessage::createSignal(toQString(PowerSaverMonitor::path),
                                                         "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << toQString(PowerSaverMonitor::interface) << QVariantMap{{"ActiveProfile", profile}} << QStringList{};
        bus_.send(signal);
    }
    // Gives up only the name, which is how clients notice that a service has gone.
    void vanish() { bus_.unregisterService(toQString(PowerSaverMonitor::service)); }

    QString introspect(const QString&) const override { return {}; }
    // Answers any property read with the profile and leaves other calls unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "Get") {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(profile_))));
            return true;
        }
        return false;
    }

private:
    QDBusConnection bus_;
    QString profile_;
};

TEST(PowerSaverMonitor, FollowsTheDaemon) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run inside scripts/x11-session.sh";
    {
        PowerSaverMonitor withoutDaemon(QDBusConnection::sessionBus());
        QTest::qWait(200);
        EXPECT_FALSE(withoutDaemon.isActive());
    }
    FakePowerProfiles daemon("power-saver");
    PowerSaverMonitor monitor(QDBusConnection::sessionBus());
    // qWaitFor keeps the event loop running, which the fake needs to answer from this same thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isActive(); }, 5000)); // read at start
    daemon.setProfile("balanced");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.isActive(); }, 5000));
    daemon.setProfile("power-saver");
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isActive(); }, 5000));
    daemon.vanish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.isActive(); }, 5000));
}

} // namespace
} // namespace orvel
