#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <string_view>

class QDBusServiceWatcher;

namespace orvel {

// Whether the machine runs in power-saver mode: the power-profiles daemon's "power-saver"
// profile, read once and then kept from its change signal. Without the daemon (or without a
// system bus) the mode is off. isActive() may be read from any thread; the object lives on the
// thread that made it, whose event loop delivers the signals.
class PowerSaverMonitor final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view service = "net.hadess.PowerProfiles";
    static constexpr std::string_view path = "/net/hadess/PowerProfiles";
    static constexpr std::string_view interface = "net.hadess.PowerProfiles";
    static constexpr std::string_view powerSaverProfile = "power-saver";

    explicit PowerSaverMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    bool isActive() const { return active_.load(std::memory_order_relaxed); }

private slots:
    void propertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated);

private:
    void readProfile();
    void setProfile(const QString& profile);

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::atomic<bool> active_{false};
};

} // namespace orvel
