/*
 * Runs the self-test as a process of its own. The scratch folder and the display are checked
 * before any Qt object exists, so both early exits leave Qt untouched. After that the report text
 * drives everything: it is stored, printed, and its opening characters choose the exit status.
 */
#include "Tavra/StackSelftestMode.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Stack/StackSelfTest.h"
#include "Tavra/NormalStart.h"
#include "Tavra/OneShotModes.h"

#include <QApplication>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace orvel {

int runStackSelftestMode(int& argc, char** argv) {
    const auto scratch = AppPaths::scratchDataDirectory();
    if (!scratch) {
        fmt::print("{}\n", stackSelftestRefusal);
        return exitRefused;
    }
    if (!hasXDisplay()) {
        fmt::print(stderr, "{}\n", app::Tr::tr(noDisplayMessage.data()).toStdString());
        return exitFailure;
    }
    // Has to precede the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavra"));
    // By default Qt quits once the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::applyPalette(application, Appearance::current());

    const std::string report = StackSelfTest::run();
    std::error_code ignored;
    std::filesystem::create_directories(*scratch, ignored);
    (void)AtomicFile::write(*scratch / "stack-selftest.txt", report);
    fmt::print("{}\n", report);
    std::fflush(stdout);
    return report.starts_with("PASS") ? exitSuccess : exitFailure;
}

} // namespace orvel
