#include "OrvelEnrich/PowerSaverMonitor.h"
#include "OrvelPlatform/Qt/QtText.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace orvel {

namespace {

const QString activeProfileProperty = QStringLiteral("ActiveProfile");

} // namespace

PowerSaverMonitor::PowerSaverMonitor(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        return;
    }
    bus_.connect(toQString(service), toQString(path), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    watcher_ = new QDBusServiceWatcher(toQString(service), bus_,
                                       QDBusServiceWatcher::WatchForRegistration |
                                           QDBusServiceWatcher::WatchForUnregistration,
                                       this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { readProfile(); });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { active_ = false; });
    readProfile();
}

void PowerSaverMonitor::readProfile() {
    QDBusMessage call = QDBusMessage::createMethodCall(toQString(service), toQString(path),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << toQString(interface) << activeProfileProperty;
    call.setAutoStartService(false); // a daemon that is not running means the mode is off
    // Asynchronous: the thread that owns the monitor is the UI thread.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        finished->deleteLater();
        if (reply.isError()) {
            active_ = false;
            return;
        }
        setProfile(reply.value().variant().toString());
    });
}

void PowerSaverMonitor::setProfile(const QString& profile) { active_ = profile == toQString(powerSaverProfile); }

void PowerSaverMonitor::propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                          const QStringList& invalidated) {
    if (interfaceName != toQString(interface)) {
        return;
    }
    if (const auto it = changed.find(activeProfileProperty); it != changed.end()) {
        setProfile(it->toString());
    } else if (invalidated.contains(activeProfileProperty)) {
        readProfile();
    }
}

} // namespace orvel
