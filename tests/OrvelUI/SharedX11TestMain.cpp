// The shared windows' X11 tests: a QApplication on the xcb platform (scripts/x11-session.sh), on a
// screen split into two monitors with xrandr before Qt reads the screens.
#include <QApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // test discovery runs without a display
    }
    // Two monitors side by side on the one Xvfb screen (its output is named "screen").
    QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("tavra-left"),
                                                 QStringLiteral("640/169x1024/271+0+0"), QStringLiteral("screen")});
    QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("tavra-right"),
                                                 QStringLiteral("640/169x1024/271+640+0"), QStringLiteral("none")});
    QApplication::setApplicationName("tavra-shared-windows-test");
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != "xcb") {
        std::fprintf(stderr, "these tests need QT_QPA_PLATFORM=xcb inside scripts/x11-session.sh\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    // Other tests of the session expect the one monitor again.
    QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("tavra-right")});
    QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("tavra-left")});
    return result;
}
