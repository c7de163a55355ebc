#pragma once
// A tray for the x11 tests: trayer docked at an edge of the screen, and where it puts an icon.
#include "OrvelUI/Shared/WindowChrome.h"
#include "X11Tools.h"
#include "support/ChildProcesses.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvel::test {

// Starts trayer on the edge ("top" or "bottom") at the alignment given; the process once Qt sees
// a tray, else null.
inline QProcess* launchTrayHost(ChildProcesses& host, int deadlineMs, const QString& edge = QStringLiteral("top"),
                                const QString& align = QStringLiteral("right")) {
    QProcess& trayer = host.launch(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), edge, QStringLiteral("--align"), align, QStringLiteral("--height"),
         QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--expand"),
         QStringLiteral("false"), QStringLiteral("--widthtype"), QStringLiteral("request")});
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, deadlineMs) ? &trayer : nullptr;
}

// The window Qt shows a tray icon in (a top-level widget of Qt's own); null while none is shown.
inline QWidget* trayIconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Whether the tray host has taken the icon's window in. Qt maps it at the root window's top left
// first, and a click made there misses once the host moves it into its own window.
inline bool isDocked(const QWidget& iconWindow) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || !iconWindow.testAttribute(Qt::WA_WState_Created)) {
        return false;
    }
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(iconWindow.winId());
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr), &std::free);
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr), &std::free);
    return tree != nullptr && attributes != nullptr && tree->parent != tree->root &&
           attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Where the server has the icon once the tray host has taken it in and left it in one place for
// ten looks in a row (trayer moves its own window as it grows to hold the icon); invalid when that
// does not happen before the deadline.
inline QRect dockedIconGeometry(int deadlineMs) {
    QRect last;
    int still = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            const QWidget* window = trayIconWindow();
            const QRect now = window != nullptr && isDocked(*window)
                                  ? WindowChrome::serverGeometry(*window).value_or(QRect())
                                  : QRect();
            still = now.isValid() && now == last ? still + 1 : 0;
            last = now;
            return still >= 10;
        },
        deadlineMs);
    return settled ? last : QRect();
}

// Clicks the middle of the docked icon, as xdotool finds its window at that moment; false when
// the icon never docked.
inline bool clickTrayIcon(int deadlineMs) {
    const QRect docked = dockedIconGeometry(deadlineMs);
    const QWidget* window = trayIconWindow();
    if (!docked.isValid() || window == nullptr) {
        return false;
    }
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window->winId()),
             QString::number(docked.width() / 2), QString::number(docked.height() / 2), QStringLiteral("click"),
             QStringLiteral("1")});
    return true;
}

} // namespace orvel::test
