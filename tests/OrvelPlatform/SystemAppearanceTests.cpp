// The desktop portal's colour scheme over a real session bus (scripts/x11-session.sh's), with
// a portal of the test's own.

#include "OrvelPlatform/Appearance/SystemAppearance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

class FakePortal;

class FakeSettings final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The reference points at FakePortal's own counterpart, so a value stored by change() is what
    // the next Read returns, with no call between the two objects.
    FakeSettings(QObject* owner, const std::atomic<quint32>& scheme) : QDBusAbstractAdaptor(owner), scheme_(scheme) {}

public slots:
    // As older portals answer: the value in two variants.
    QDBusVariant Read(const QString& group, const QString& key) {
        // Any other group or key gets an empty string in the same double wrapping, a value that is
        // not a number.
        if (group == "org.freedesktop.appearance" && key == "color-scheme") {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_.load()))));
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(QString()))));
    }

private:
    const std::atomic<quint32>& scheme_;
};

// A portal on its own connection and thread, as another process would be: the appearance reads it
// with a blocking call.
class FakePortal final : public QObject {
    Q_OBJECT
public:
    explicit FakePortal(quint32 scheme)
        : scheme_(scheme), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal")) {
        // The QObject parent owns the adaptor and deletes it. ExportAdaptors then publishes the
        // adaptor's slots rather than those of this object.
        new FakeSettings(this, scheme_);
        // The object goes up before the name, so a client that sees the name also finds the path.
        // A failure of either leaves registered_ false.
        registered_ = bus_.registerObject(portalPath, this, QDBusConnection::ExportAdaptors) &&
                      bus_.registerService(portalService);
    }
    ~FakePortal() override {
        bus_.unregisterService(portalService);
        bus_.unregisterObject(portalPath);
        QDBusConnection::disconnectFromBus("fake-portal");
    }

    bool registered() const { return registered_; }

    void change(const QString& group, const QString& key, quint32 value) {
        // Stored before the signal goes out, and atomic because the test thread writes while the
        // portal's thread answers Read. It is stored whatever the key, so after an accent-color
        // change a Read of the scheme gives that number.
        scheme_ = value;
        QDBusMessage signal =
            QDBusMessage::createSignal(portalPath, "org.freedesktop.portal.Settings", "SettingChanged");
        // The signal carries its value in one variant, where Read uses two.
        signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        bus_.send(signal);
    }

private:
    std::atomic<quint32> scheme_;
    QDBusConnection bus_;
    bool registered_ = false;
};

// Runs the fake portal on a thread of its own for one test.
class PortalThread {
public:
    explicit PortalThread(quint32 scheme) {
        thread_.start();
        context_.moveToThread(&thread_);
        // The portal is built on thread_, where its event loop can serve calls. Blocking keeps the
        // captured scheme alive and makes portal_ set before the constructor returns.
        QMetaObject::invokeMethod(&context_, [&] { portal_ = new FakePortal(scheme); }, Qt::BlockingQueuedConnection);
    }
    ~PortalThread() {
        // Deleted on the thread it lives on, while that event loop still runs; after quit() a
        // blocking call would wait for ever.
        QMetaObject::invokeMethod(&context_, [&] { delete portal_; }, Qt::BlockingQueuedConnection);
        context_.moveToThread(QThread::currentThread());
        thread_.quit();
        thread_.wait();
    }
    FakePortal& portal() { return *portal_; }

private:
    QThread thread_;
    QObject context_;
    FakePortal* portal_ = nullptr;
};

TEST(SystemAppearancePortal, FollowsThePortalsColourSchemeAndItsChanges) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run inside scripts/x11-session.sh";
    PortalThread thread(1);
    FakePortal& portal = thread.portal();
    ASSERT_TRUE(portal.registered());

    // The portal is already registered here, because its scheme 1 must show as dark straight after
    // construction.
    SystemAppearance appearance;
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    QSignalSpy changes(&appearance, &Appearance::changed);

    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 5000));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);

    // Other settings, and the same value again, change nothing.
    portal.change("org.freedesktop.appearance", "accent-color", 1);
    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    // A real change sent last marks the end: once it has been counted as the second, the two
    // signals before it have added nothing.
    portal.change("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 2; }, 5000));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    // Leaves time for a surplus notification to arrive late and be counted.
    QTest::qWait(100);
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
} // namespace orvel

#include "SystemAppearanceTests.moc"
