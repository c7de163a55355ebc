#pragma once
// A tray for the x11 tests: trayer docked at the top right of the screen, and where it puts an icon.
#include "support/ChildProcesses.h"

#include <QRect>
#include <QSystemTrayIcon>
#include <QTest>

namespace orvel::test {

// Starts trayer; true once Qt sees a tray.
inline bool launchTrayHost(ChildProcesses& host, int deadlineMs) {
    host.launch(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                 QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                 QStringLiteral("--expand"), QStringLiteral("false"), QStringLiteral("--widthtype"),
                 QStringLiteral("request")});
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, deadlineMs);
}

// Where the tray host has put the icon, once it stays there. A tray that never settles leaves the
// last place seen; the test then fails on it.
inline QRect settledIconGeometry(const QSystemTrayIcon& icon, int deadlineMs) {
    QRect last;
    int still = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QRect now = icon.geometry();
            still = now == last && now.width() > 1 ? still + 1 : 0;
            last = now;
            return still >= 10;
        },
        deadlineMs);
    return last;
}

} // namespace orvel::test
