// The toast and the tray callouts as real windows under Xvfb and openbox: where they appear,
// that they leave the keyboard and the active window alone, that clicks pass through the toast,
// and their timers. The pointer is moved and clicks are made with xdotool, as a user would.
#include "OrvelUI/Shared/CalloutCard.h"
#include "OrvelUI/Shared/HUD.h"
#include "OrvelUI/Shared/MenuBarCallout.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/ToastView.h"
#include "OrvelUI/Shared/WindowChrome.h"
#include "OrvelUI/Shared/WindowPlacement.h"

#include "TrayHost.h"
#include "support/ChildProcesses.h"

#include <QApplication>
#include <cstdio>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using WindowPlacement::CalloutArrow;

constexpr int deadlineMs = 5000;

using test::activeWindow;
using test::run;

void movePointer(QPoint to) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

void clickAt(QPoint at) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

// A window of our own that has the keyboard, covering a monitor, counting the clicks it gets.
class Probe : public QWidget {
public:
    explicit Probe(QScreen* screen) {
        setWindowTitle(QStringLiteral("probe"));
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        layout->addStretch();
        setGeometry(screen->availableGeometry());
    }
    bool showFocused() {
        show();
        raise();
        activateWindow();
        edit->setFocus();
        return QTest::qWaitFor(
            [&] { return isActiveWindow() && QApplication::focusWidget() == edit && activeWindow() == winId(); },
            deadlineMs);
    }
    bool holdsTheKeyboard() const {
        return isActiveWindow() && QApplication::focusWidget() == edit && activeWindow() == winId();
    }
    QLineEdit* edit = nullptr;
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++clicks;
        event->accept();
    }
};

QScreen* rightmostScreen() {
    QScreen* best = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().x() > best->geometry().x()) {
            best = screen;
        }
    }
    return best;
}

TEST(SharedWindowsX11, QtSeesBothMonitors) {
    // The two-monitor cases below run on one monitor otherwise.
    EXPECT_EQ(QGuiApplication::screens().size(), 2);
}

TEST(SharedWindowsX11, ToastAppearsOnThePointersMonitorWithoutTakingKeyboardOrClicks) {
    QScreen* screen = rightmostScreen();
    Probe probe(screen);
    ASSERT_TRUE(probe.showFocused());
    const QRect free = screen->availableGeometry();
    movePointer(free.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::screenAt(QCursor::pos()) == screen; }, deadlineMs));

    QElapsedTimer clock;
    clock.start();
    HUD::shared().show(QStringLiteral("Copied"), "checkmark.circle", 1.5);
    ToastView* toast = HUD::shared().window();
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->isVisible() && toast->windowHandle()->isExposed(); }, deadlineMs));
    const QRect expected = WindowPlacement::toast(free, toast->pillSize());
    const int margin = toast->shadowMargin();
    EXPECT_EQ(toast->geometry().adjusted(margin, margin, -margin, -margin), expected);
    // Centred on the right monitor, its bottom 18 % of the height above the bottom.
    EXPECT_NEAR(toast->geometry().center().x(), free.center().x(), 1);
    EXPECT_EQ(toast->accessibleName(), "Copied");

    // The probe keeps the active window and the keyboard.
    QTest::qWait(100);
    EXPECT_TRUE(probe.holdsTheKeyboard());

    // A click on the toast reaches the probe beneath it.
    clickAt(toast->geometry().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.clicks == 1; }, deadlineMs));
    EXPECT_TRUE(probe.holdsTheKeyboard());

    // Still there before its time is up, gone after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, deadlineMs));
    EXPECT_GE(clock.elapsed(), 1500);
}

TEST(SharedWindowsX11, SecondToastReplacesTheFirstAndExtendsIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    movePointer(screen->geometry().center());
    QElapsedTimer clock;
    clock.start();
    HUD::shared().show(QStringLiteral("First"), "checkmark.circle", 0.8);
    ToastView* toast = HUD::shared().window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->isVisible(); }, deadlineMs));
    QTest::qWait(400);
    HUD::shared().show(QStringLiteral("A longer second message"), "checkmark.circle", 0.8);
    QElapsedTimer second;
    second.start();
    EXPECT_EQ(toast->message(), "A longer second message");
    // The first call's hide would come at 0.8 s; the toast stays until 0.8 s after the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, deadlineMs));
    EXPECT_GE(second.elapsed(), 790);
    EXPECT_GE(clock.elapsed(), 1190);
    // One window, reused.
    EXPECT_EQ(HUD::shared().window(), toast);
}

// A tray host on the top or bottom edge of the screen, and an icon docked in it.
class Tray {
public:
    explicit Tray(QString edge) : edge_(std::move(edge)) {
        QPixmap glyph(22, 22);
        glyph.fill(Qt::darkBlue);
        icon.setIcon(QIcon(glyph));
    }
    bool dock() {
        if (test::launchTrayHost(host_, deadlineMs, edge_, QStringLiteral("center")) == nullptr) {
            return false;
        }
        icon.show();
        return test::dockedIconGeometry(deadlineMs).isValid();
    }
    // Where the server has the docked icon.
    QRect iconOnScreen() const {
        const QWidget* window = test::trayIconWindow();
        return window == nullptr ? QRect() : WindowChrome::serverGeometry(*window).value_or(QRect());
    }
    QSystemTrayIcon icon;

private:
    QString edge_;
    test::ChildProcesses host_;
};

TEST(SharedWindowsX11, RunningCalloutHangsUnderAnIconAtTheTopAndAboveOneAtTheBottom) {
    for (const QString& edge : {QStringLiteral("top"), QStringLiteral("bottom")}) {
        SCOPED_TRACE(edge.toStdString());
        Tray tray(edge);
        ASSERT_TRUE(tray.dock());
        MenuBarCallout::showRunning(&tray.icon, QStringLiteral("Ctrl+Shift+V"), false);
        ASSERT_EQ(MenuBarCallout::openCount(), 1);
        auto* callout = static_cast<CalloutView*>(MenuBarCallout::lastOpen());
        const QRect icon = tray.iconOnScreen();
        ASSERT_TRUE(icon.isValid());
        ASSERT_TRUE(QTest::qWaitFor([&] { return callout->isVisible(); }, deadlineMs));
        EXPECT_TRUE(MenuBarCallout::removalPending());
        const QRect frame = callout->geometry();
        if (edge == "top") {
            EXPECT_EQ(callout->arrow(), CalloutArrow::up);
            EXPECT_EQ(frame.y(), icon.y() + icon.height() + 6);
        } else {
            EXPECT_EQ(callout->arrow(), CalloutArrow::down);
            EXPECT_EQ(frame.y() + frame.height(), icon.y() - 6);
        }
        // The arrow's tip is over the icon's centre, or as near as it gets 20 px from the card's side.
        const double wanted = icon.x() + icon.width() / 2.0 - frame.x() - 12;
        const double column = frame.width() - 24;
        EXPECT_NEAR(callout->arrowCentre(), std::min(column - 20, std::max(20.0, wanted)), 1);
        MenuBarCallout::dismiss();
        EXPECT_EQ(MenuBarCallout::openCount(), 0);
        EXPECT_FALSE(MenuBarCallout::removalPending());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !callout->isVisible(); }, deadlineMs));
    }
}

TEST(SharedWindowsX11, WelcomeCardsGotItRemovesItWithoutTakingTheFocus) {
    Tray tray(QStringLiteral("top"));
    ASSERT_TRUE(tray.dock());
    Probe probe(QGuiApplication::primaryScreen());
    ASSERT_TRUE(probe.showFocused());

    MenuBarCallout::showWelcome(&tray.icon, QStringLiteral("Ctrl+Shift+V"), 12);
    ASSERT_EQ(MenuBarCallout::openCount(), 1);
    auto* card = qobject_cast<CalloutCard*>(MenuBarCallout::lastOpen());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible() && card->windowHandle()->isExposed(); }, deadlineMs));
    QPointer<CalloutCard> alive = card;
    PrimaryButton* gotIt = card->gotIt();
    clickAt(gotIt->mapToGlobal(gotIt->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return MenuBarCallout::openCount() == 0; }, deadlineMs));
    EXPECT_FALSE(MenuBarCallout::removalPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive == nullptr || !alive->isVisible(); }, deadlineMs));
    EXPECT_TRUE(probe.holdsTheKeyboard());
    EXPECT_EQ(probe.clicks, 0);
}

TEST(SharedWindowsX11, WithoutATrayTheToastStandsIn) {
    // A tray host of an earlier test may take a moment to go.
    ASSERT_TRUE(QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, deadlineMs));
    QSystemTrayIcon icon;
    movePointer(QGuiApplication::primaryScreen()->geometry().center());
    MenuBarCallout::showRunning(&icon, QStringLiteral("Ctrl+Shift+V"), true);
    EXPECT_EQ(MenuBarCallout::openCount(), 0);
    EXPECT_FALSE(MenuBarCallout::removalPending());
    ToastView* toast = HUD::shared().window();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast->isVisible(); }, deadlineMs));
    EXPECT_EQ(toast->message(), "Tavra is already running");

    MenuBarCallout::showWelcome(nullptr, QStringLiteral("Ctrl+Shift+V"), 12);
    EXPECT_EQ(toast->message(), "Tavra lives in your system tray. Press Ctrl+Shift+V anywhere.");
    EXPECT_EQ(toast->symbol(), "menubar.arrow.up.rectangle");
}

} // namespace
} // namespace orvel
