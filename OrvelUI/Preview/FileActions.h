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
    // Asks the file manager over the session bus; false when none answers.
    static bool askFileManager(const QStringList& paths);
};

} // namespace orvel
