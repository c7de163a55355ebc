// The search panel as a real window under Xvfb and openbox, on a screen split into two monitors:
// the global shortcut opens it on the pointer's monitor as the active window with the keyboard in
// its search field, a click into another window closes it one turn later unless it is held open,
// and an opening during the fading close stays. Then the program's two panel benchmarks run over
// a seeded scratch history and print their lines. Input comes from xdotool, as a user's would.
#include "PanelX11Support.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelPlacement.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <regex>

namespace orvel {
namespace {

constexpr int deadlineMs = 5000;

using test::activeWindow;
using test::run;
using test::xdotool;

QScreen* screenAt(bool right) {
    QScreen* chosen = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (right ? screen->geometry().x() > chosen->geometry().x() : screen->geometry().x() < chosen->geometry().x()) {
            chosen = screen;
        }
    }
    return chosen;
}

class PanelX11Test : public test::DesktopPanelTest {
protected:
    void SetUp() override {
        DesktopPanelTest::SetUp();
        stored("alpha clip text", 1000);
        stored("second clip text", 2000);
        loaded();
        useRealDesktop();
        controller->prewarm();
        ASSERT_TRUE(probe.showFocused());
    }
    void openWithShortcut() { test::openWithShortcut(*controller, *model, deadlineMs); }
    void clickProbe() {
        const QPoint inside = probe.geometry().topLeft() + QPoint(40, probe.height() - 40);
        xdotool({QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    // On the left monitor.
    test::ProbeWindow<> probe{screenAt(false)->availableGeometry().adjusted(20, 20, -20, -20)};
};

TEST_F(PanelX11Test, ShortcutOpensThePanelOnThePointersMonitorWithTheKeyboardInItsSearchField) {
    X11GlobalHotKeys hotKeys;
    ASSERT_TRUE(hotKeys.registerHotKey(KeyCodes::ansiV, KeyCodes::superMask | KeyCodes::shiftMask,
                                       [&] { controller->toggle(); }));
    QScreen* right = screenAt(true);
    ASSERT_NE(right, screenAt(false)) << "the session has one monitor";
    const QPoint pointer = right->availableGeometry().center();
    xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == pointer; }, deadlineMs));

    openWithShortcut();
    const QRect expected =
        PanelPlacement::frame(right->availableGeometry(), pointer, preferences->panelPosition());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->panel().geometry() == expected; }, deadlineMs))
        << controller->panel().geometry().x() << "," << controller->panel().geometry().y();
    EXPECT_TRUE(right->geometry().contains(controller->panel().geometry()));
    EXPECT_EQ(controller->panel().windowTitle(), QStringLiteral("Tavra"));

    xdotool({QStringLiteral("type"), QStringLiteral("second")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->query() == "second"; }, deadlineMs)) << model->query();
    EXPECT_EQ(QApplication::focusWidget(), controller->searchField());
    EXPECT_TRUE(probe.edit->text().isEmpty());

    // The shortcut again hides it at once.
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, deadlineMs));
}

TEST_F(PanelX11Test, AClickIntoAnotherWindowClosesThePanelUnlessItIsHeldOpen) {
    controller->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, deadlineMs));
    controller->holdOpen = true;
    clickProbe();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == probe.winId(); }, deadlineMs));
    // Held: the panel stays up well past a fading close.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !controller->isVisible() || controller->hasPendingClose(); }, 500));

    controller->holdOpen = false;
    controller->toggle(); // hides the visible panel at once
    controller->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, deadlineMs));
    clickProbe();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, deadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == probe.winId(); }, deadlineMs));
}

TEST_F(PanelX11Test, AnOpeningDuringTheFadingCloseStaysOpen) {
    controller->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, deadlineMs));
    controller->close(true);
    ASSERT_TRUE(controller->hasPendingClose());
    controller->toggle(); // the shortcut while the panel fades: open again
    EXPECT_FALSE(QTest::qWaitFor([&] { return !controller->isVisible(); }, 600));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelActive() && model->isPresented(); }, deadlineMs));
}

// ---- The program's benchmark modes ----

QString runProgram(const QString& dataDir, const QStringList& arguments, int timeoutMs) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVEL_DATA_DIR"), dataDir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dataDir + QStringLiteral("/config"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAVRA_PROGRAM), arguments);
    if (!program.waitForFinished(timeoutMs)) {
        program.kill();
        program.waitForFinished();
        return QStringLiteral("timed out: ") + QString::fromUtf8(program.readAllStandardError());
    }
    return QString::fromUtf8(program.readAllStandardOutput());
}

TEST(PanelBenchmarkModes, OpenAndScrollBenchmarksPrintTheirLines) {
    test::TempFolder data;
    ASSERT_TRUE(Seeder::seed(400, data.path()));
    const QString dir = QString::fromStdString(data.path().string());

    const std::string open = runProgram(dir, {QStringLiteral("--bench-open"), QStringLiteral("3")}, 60000).toStdString();
    EXPECT_TRUE(std::regex_search(open, std::regex(R"(before first open: footprint \d+\.\d MB, rss \d+\.\d MB \(clips=400\))")))
        << open;
    EXPECT_TRUE(std::regex_search(
        open, std::regex(R"(panel open ms: p50 \d+\.\d  p95 \d+\.\d  first \d+\.\d  \(n=3\)  clips=400  footprint \d+\.\d MB  rss \d+\.\d MB)")))
        << open;
    EXPECT_TRUE(std::regex_search(open, std::regex(R"(panel first paint ms: p50 \d+\.\d .*\(n=\d\))"))) << open;

    const std::string scroll = runProgram(dir, {QStringLiteral("--bench-scroll")}, 60000).toStdString();
    EXPECT_TRUE(std::regex_search(
        scroll, std::regex(R"(scroll frame ms: p50 \d+\.\d\d  p95 \d+\.\d\d  max \d+\.\d\d  over16 \d+/\d+)")))
        << scroll;
    // The whole list of 400 clips and their heading is scrolled through; the memory is printed.
    EXPECT_TRUE(std::regex_search(scroll, std::regex(R"(cpu scroll frame ms: p50 \d+\.\d\d .*over16 \d+/\d+)"))) << scroll;
    EXPECT_TRUE(std::regex_search(
        scroll, std::regex(R"(scroll footprint MB: before \d+\.\d  after one pass \d+\.\d  after two \d+\.\d  \(rows 40\d, \d+ px\))")))
        << scroll;
}

} // namespace
} // namespace orvel
