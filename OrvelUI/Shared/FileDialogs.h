#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

namespace orvel {

// Every file dialog of Tavra. The desktop's own dialog is used wherever the platform theme
// offers one (the desktop portal, GTK's or KDE's); Qt's own dialog is only the fallback, and
// then opens large enough for its columns to show whole. Each waits for the user (a modal
// dialog) and gives nothing when they cancel.
namespace FileDialogs {

// The size of Qt's own dialog, which otherwise opens too small for its columns.
inline constexpr QSize fallbackSize{860, 540};

// The first of these folders that exists, else the documents folder when it exists, else the
// home folder: never the working folder of whatever started Tavra.
QString startFolder(const QStringList& preferred = {});
// Where a dialog given `start` (a folder, or a file whose folder may be missing) opens: the
// start itself when its folder exists, else the file name in the start folder.
QString startPath(const QString& start);

std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& start,
                                const QString& filter = {});
std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& start,
                                const QString& filter = {});
std::optional<QString> folder(QWidget* parent, const QString& title, const QString& start);

// Lays out Qt's own dialog: its size, and the name column wide with the others fitted. Does
// nothing to the desktop's dialog, which has no widgets of Qt's.
void arrangeFallback(QFileDialog& dialog);

} // namespace FileDialogs
} // namespace orvel
