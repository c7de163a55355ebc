#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// What the file card's buttons do with a file: open it in its default application, or show it
// selected in the file manager.
class FileActions {
public:
    virtual ~FileActions() = default;
    virtual void open(const QString& path) = 0;
    virtual void showInFolder(const QString& path) = 0;
};

// The desktop's: xdg-open for Open; the file manager's org.freedesktop.FileManager1 ShowItems
// for Show in Folder, else the folder opened without a selection.
class DesktopFileActions final : public FileActions {
public:
    static constexpr int fileManagerTimeoutMs = 3000;

    void open(const QString& path) override;
    void showInFolder(const QString& path) override;

    // Shows every path selected in one file manager window when the file manager can; without
    // one, opens the first path's folder (one window, however many paths).
    static void revealFiles(const QStringList& paths);
    // Opens each folder itself (its contents, not the folder selected in its parent) when the file
    // manager can; without one, opens the first folder with the desktop's default for folders.
    static void showFolders(const QStringList& folders);
    // Asks the file manager over the session bus (ShowItems or ShowFolders); false when none
    // answers.
    static bool askFileManager(const QStringList& paths, const QString& method = QStringLiteral("ShowItems"));
};

} // namespace orvel
