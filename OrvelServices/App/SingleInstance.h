#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>

namespace orvel {

// One running copy per data folder. The running copy owns a session-bus name and exports
// org.freedesktop.Application; a second start finds the name taken, asks the owner to open
// again through Activate and exits. A scratch data folder gets a name of its own (with a hash
// of the folder), so scratch instances never meet the real one or each other.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* baseName = "com.velmorecraft.tavra";
    static constexpr const char* objectPath = "/com/velmorecraft/tavra";
    static constexpr int activateTimeoutMs = 5000;
    // The exported action that opens or closes the running copy's search panel (`tavra --panel`).
    static constexpr const char* panelAction = "panel";

    // The bus name for a data folder: the base name, or for a scratch folder the base name
    // with a hash of the folder's absolute path.
    static QString busName(const std::optional<std::filesystem::path>& scratchFolder);

    enum class Claim {
        owned,          // this process is the running copy now
        alreadyRunning, // another process owns the name
        noBus,          // no session bus: one copy per folder cannot be kept
    };

    explicit SingleInstance(QString busName, QDBusConnection connection = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    const QString& name() const { return busName_; }

    // Asks the owner of the name to open again; true when it answered.
    static bool activateRunning(const QString& busName,
                                QDBusConnection connection = QDBusConnection::sessionBus());
    // Asks the owner of the name to open or close its search panel; true when it answered.
    static bool togglePanelOfRunning(const QString& busName,
                                     QDBusConnection connection = QDBusConnection::sessionBus());

signals:
    // Another start asked this copy to open again.
    void activated();
    // Another start asked this copy to open or close its search panel.
    void panelRequested();

private:
    QString busName_;
    QDBusConnection connection_;
    bool registered_ = false;
    bool owned_ = false;
};

} // namespace orvel
