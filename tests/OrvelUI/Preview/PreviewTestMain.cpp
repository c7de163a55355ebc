// Entry of the preview tests: a QApplication set up as the application sets up its own (the web
// engine's sandbox off as root; its shared GL context is made when the hosted views load).
// With TAVRA_PREVIEW_X11 the tests insist on the X server of scripts/x11-session.sh.
#include "OrvelUI/Preview/WebPagePreview.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // test discovery runs without a display
    }
    orvel::WebPagePreview::prepareEngineEnvironment();
    QApplication app(argc, argv);
#ifdef TAVRA_PREVIEW_X11
    if (QGuiApplication::platformName() != "xcb") {
        std::fprintf(stderr, "these tests need QT_QPA_PLATFORM=xcb inside scripts/x11-session.sh\n");
        return 1;
    }
#endif
    return RUN_ALL_TESTS();
}
