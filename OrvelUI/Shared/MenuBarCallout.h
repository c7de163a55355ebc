#pragma once

#include <QRect>
#include <QString>

#include <optional>

class QSystemTrayIcon;
class QWidget;

// The callouts that hang at the tray icon after a start and after the first run, saying where
// Tavra went. Without a tray to point at, the same message shows as a toast. Main thread only.
namespace orvel::MenuBarCallout {

inline constexpr int runningFadeInMs = 220;
inline constexpr int fadeOutMs = 200;
inline constexpr double runningSeconds = 3.2;
inline constexpr double fallbackRunningSeconds = 2.5;
inline constexpr double fallbackWelcomeSeconds = 4;

// The running toast under (or above) the icon for 3.2 s; it lets clicks through. `again`: the user
// opened Tavra while it ran.
void showRunning(QSystemTrayIcon* below, const QString& shortcut, bool again);
// The welcome card for `duration` seconds, or until its "Got it".
void showWelcome(QSystemTrayIcon* below, const QString& shortcut, double duration);
// Fades out every callout on screen and cancels the pending removal.
void dismiss();

// The same for an icon known only by its rectangle on screen (nullopt: no tray).
void showRunningAt(std::optional<QRect> icon, const QString& shortcut, bool again);
void showWelcomeAt(std::optional<QRect> icon, const QString& shortcut, double duration);

// The callouts on screen, in the order shown (a replaced one may still be fading out elsewhere).
int openCount();
QWidget* lastOpen();
bool removalPending();

} // namespace orvel::MenuBarCallout
