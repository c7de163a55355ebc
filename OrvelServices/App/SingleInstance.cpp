/*
 * Keeps to one running copy by owning a session-bus name, and carries requests from other
 * processes to the owner. busName derives the name, and claim exports the object and then asks for
 * that name. The static calls go through callRunning to the owner, where ApplicationAdaptor
 * receives them and emits the SingleInstance signals. registered_ and owned_ record how far claim
 * got, so that the destructor undoes just that.
 */
#include "OrvelServices/App/SingleInstance.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Sha256.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace orvel {
namespace {

const Logger log("app");

constexpr const char* applicationInterface = "org.freedesktop.Application";

} // namespace

// The org.freedesktop.Application interface of the running copy.
class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // As a child of the owner the adaptor is found by ExportAdaptors and deleted along with the
    // owner, so owner_ stays valid while slots can run.
    explicit ApplicationAdaptor(SingleInstance* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

public slots:
    void Activate(const QVariantMap& platformData) {
        Q_UNUSED(platformData);
        log.info("asked to open again");
        // The D-Bus reply leaves after this slot returns, so a directly connected receiver that
        // takes longer than activateTimeoutMs makes the caller report failure.
        emit owner_->activated();
    }
    // Tavra opens no files or addresses given to it: an Open is an ordinary activation.
    void Open(const QStringList& uris, const QVariantMap& platformData) {
        Q_UNUSED(uris);
        Activate(platformData);
    }
    // The one exported action: the search panel, for a desktop shortcut bound to `tavra --panel`.
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData) {
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        if (name == QLatin1String(SingleInstance::panelAction)) {
            log.info("asked to open or close the panel");
            emit owner_->panelRequested();
            return;
        }
        // The slot still returns normally, so the caller gets an ordinary reply and counts the
        // request as answered.
        log.notice("ignored unknown action {}", name.toStdString());
    }

private:
    SingleInstance* owner_;
};

QString SingleInstance::busName(const std::optional<std::filesystem::path>& scratchFolder) {
    if (!scratchFolder) {
        return QString::fromLatin1(baseName);
    }
    // Works on the path's text without resolving symlinks, so the folder need not exist. A
    // relative path depends on the working directory: from /home, "x/../data" becomes
    // "/home/data".
    std::filesystem::path folder = std::filesystem::absolute(*scratchFolder).lexically_normal();
    // The root "/" has no file name either, but no relative part, so it stays as it is.
    if (!folder.has_filename() && folder.has_relative_path()) {
        folder = folder.parent_path(); // "/a/b/" is "/a/b"
    }
    const std::string path = folder.string();
    // A bus name element may not begin with a digit, hence the word before the hash.
    const std::string hash = Sha256::hex(Sha256::digest(asBytes(path))).substr(0, 16);
    // The first 16 hex digits, 64 bits of the digest, keep the name short and of one length for
    // every path.
    return QString::fromLatin1(baseName) + QStringLiteral(".scratch_") + QString::fromStdString(hash);
}

SingleInstance::SingleInstance(QString busName, QDBusConnection connection, QObject* parent)
    : QObject(parent), busName_(std::move(busName)), connection_(std::move(connection)) {
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance() {
    // The name goes before the object, the reverse of claim, so a caller that still sees the name
    // finds the object behind it. After alreadyRunning only the object is there to withdraw.
    if (owned_) {
        connection_.unregisterService(busName_);
    }
    if (registered_) {
        connection_.unregisterObject(QString::fromLatin1(objectPath));
    }
}

SingleInstance::Claim SingleInstance::claim() {
    if (!connection_.isConnected()) {
        log.error("no session bus: cannot keep to one running copy");
        return Claim::noBus;
    }
    // The object is exported before the name is taken, so a caller that sees the name can call it.
    if (!registered_) {
        registered_ = connection_.registerObject(QString::fromLatin1(objectPath), this,
                                                 QDBusConnection::ExportAdaptors);
    }
    QDBusConnectionInterface* bus = connection_.interface();
    const auto reply =
        bus->registerService(busName_, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        log.error("could not ask for the bus name: {}", reply.error().message().toStdString());
        return Claim::noBus;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        owned_ = true;
        return Claim::owned;
    }
    return Claim::alreadyRunning;
}

namespace {

bool callRunning(QDBusConnection& connection, const QString& busName, const QString& method,
                 const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(busName, QString::fromLatin1(SingleInstance::objectPath),
                                                       QString::fromLatin1(applicationInterface), method);
    call.setArguments(arguments);
    // Blocks the calling thread until the reply or the timeout; a timeout also arrives as an error
    // message and gives false.
    const QDBusMessage reply = connection.call(call, QDBus::Block, SingleInstance::activateTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        log.error("the running copy did not answer: {}", reply.errorMessage().toStdString());
        return false;
    }
    return true;
}

} // namespace

bool SingleInstance::activateRunning(const QString& busName, QDBusConnection connection) {
    return callRunning(connection, busName, QStringLiteral("Activate"), {QVariantMap()});
}

bool SingleInstance::togglePanelOfRunning(const QString& busName, QDBusConnection connection) {
    // The three values fill ActivateAction's name, parameter and platform data in that order; the
    // empty list must stay an argument of its own for the signature to match.
    return callRunning(connection, busName, QStringLiteral("ActivateAction"),
                       {QString::fromLatin1(panelAction), QVariant(QVariantList()), QVariantMap()});
}

} // namespace orvel

#include "SingleInstance.moc"
