#include "OrvelEnrich/PowerSaverMonitor.h"

#include "support/EventLoopWait.h"
#include "support/GuiApplicationEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The power-profiles daemon's one property, on a connection of its own on the test's session bus.
class FakePowerProfiles final : public QDBusVirtualObject {
public:
    explicit FakePowerProfiles(QString profile)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-power-profiles")),
          profile_(std::move(profile)) {
        EXPECT_TRUE(bus_.registerVirtualObject(qs(PowerSaverMonitor::path), this));
        EXPECT_TRUE(bus_.registerService(qs(PowerSaverMonitor::service)));
    }
    ~FakePowerProfiles() override {
        bus_.unregisterService(qs(PowerSaverMonitor::service));
        bus_.unregisterObject(qs(PowerSaverMonitor::path));
        QDBusConnection::disconnectFromBus("fake-power-profiles");
    }

    void setProfile(const QString& profile) {
        profile_ = profile;
        QDBusMessage signal = QDBusMessage::createSignal(qs(PowerSaverMonitor::path),
                                                         "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << qs(PowerSaverMonitor::interface) << QVariantMap{{"ActiveProfile", profile}} << QStringList{};
        bus_.send(signal);
    }
    void vanish() { bus_.unregisterService(qs(PowerSaverMonitor::service)); }

    QString introspect(const QString&) const override { return {}; }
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
        test::pumpFor(200ms);
        EXPECT_FALSE(withoutDaemon.isActive());
    }
    FakePowerProfiles daemon("power-saver");
    PowerSaverMonitor monitor(QDBusConnection::sessionBus());
    EXPECT_TRUE(test::waitUntil([&] { return monitor.isActive(); }, 5s)); // read at start
    daemon.setProfile("balanced");
    EXPECT_TRUE(test::waitUntil([&] { return !monitor.isActive(); }, 5s));
    daemon.setProfile("power-saver");
    EXPECT_TRUE(test::waitUntil([&] { return monitor.isActive(); }, 5s));
    daemon.vanish();
    EXPECT_TRUE(test::waitUntil([&] { return !monitor.isActive(); }, 5s));
}

} // namespace
} // namespace orvel
