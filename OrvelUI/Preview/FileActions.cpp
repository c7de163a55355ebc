/*
 * Opens files and folders through the desktop, first asking the file manager over D-Bus where a
 * selection or several paths matter, and falling back to opening one folder by its URL.
 */
#include "OrvelUI/Preview/FileActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace orvel {

void DesktopFileActions::open(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopFileActions::askFileManager(const QStringList& paths, const QString& method) {
    QStringList uris;
    uris.reserve(paths.size());
    for (const QString& path : paths) {
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    // The second argument is the startup id, left empty here.
    call << uris << QString();
    // Blocks the calling thread for up to 3000 ms; an error or a timeout is not a reply message
    // and yields false.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, fileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DesktopFileActions::revealFiles(const QStringList& paths) {
    if (paths.isEmpty() || askFileManager(paths)) {
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(paths.front()).absolutePath()));
}

void DesktopFileActions::showFolders(const QStringList& folders) {
    if (folders.isEmpty() || askFileManager(folders, QStringLiteral("ShowFolders"))) {
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folders.front()));
}

void DesktopFileActions::showInFolder(const QString& path) { revealFiles({path}); }

} // namespace orvel
