// The X11 tests need a QApplication on the xcb platform (scripts/x11-session.sh).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // test discovery runs without a display
    }
    QApplication::setApplicationName("tavra-keys-test");
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != "xcb") {
        std::fprintf(stderr, "these tests need QT_QPA_PLATFORM=xcb inside scripts/x11-session.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
