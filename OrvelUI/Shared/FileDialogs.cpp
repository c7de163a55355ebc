/*
 * Builds a modal file dialog for each kind of choice and turns its outcome into an optional path.
 * openFile(), saveFile() and folder() settle the opening place with startPath(), set their modes
 * and hand the dialog to run(). run() sizes it, lays out its columns, waits for the user and
 * returns the first selected path.
 */
#include "OrvelUI/Shared/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>

namespace orvel::FileDialogs {
namespace {

// The name column of Qt's own dialog, wide enough for ordinary file names.
constexpr int nameColumnWidth = 420;

std::optional<QString> run(QFileDialog& dialog) {
    dialog.resize(fallbackSize);
    arrangeFallback(dialog);
    // Qt's own dialog makes its widgets as it is shown.
    QTimer::singleShot(0, &dialog, [&dialog] { arrangeFallback(dialog); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString startFolder(const QStringList& preferred) {
    QStringList candidates = preferred;
    candidates << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    for (const QString& candidate : candidates) {
        // The empty check also covers a documents location that the system cannot name.
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) {
            return QDir::cleanPath(QDir(candidate).absolutePath());
        }
    }
    return QDir::homePath();
}

QString startPath(const QString& start) {
    if (start.isEmpty()) {
        return startFolder();
    }
    const QFileInfo info(start);
    // A relative file path is not taken as it is, since it would depend on the working folder.
    // With "/gone/a.png" and no folder "/gone", the result is "a.png" in the start folder.
    if (info.isDir() || (info.isAbsolute() && info.absoluteDir().exists())) {
        return info.absoluteFilePath();
    }
    return QDir(startFolder()).filePath(info.fileName());
}

std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, startPath(start), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog);
}

std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    const QString path = startPath(start);
    QFileDialog dialog(parent, title, path, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Only a path that is not a folder carries a file name to suggest; for an existing folder the
    // name field is left alone.
    if (!QFileInfo(path).isDir()) {
        dialog.selectFile(QFileInfo(path).fileName());
    }
    return run(dialog);
}

std::optional<QString> folder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog dialog(parent, title, startPath(start));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run(dialog);
}

void arrangeFallback(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details == nullptr) {
        return;
    }
    dialog.setViewMode(QFileDialog::Detail);
    QHeaderView* header = details->header();
    // A stretched last section would take up the spare width; without it the columns keep the
    // widths set below.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->resizeSection(0, nameColumnWidth);
    for (int column = 1; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

} // namespace orvel::FileDialogs
