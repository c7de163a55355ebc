// The settings window over a large history on the real desktop, run inside scripts/x11-session.sh:
//   tavra-settings-driver FOLDER [TRASH]
// FOLDER holds a history (seed it with ORVEL_DATA_DIR=FOLDER tavra --seed 100000). The driver
// launches the application controller on it, moves TRASH (20,000) clips to the trash, and reports
//   - the first opening of the settings window: the call -> the end of its first paint;
//   - later openings after a close (p50, p95, max);
//   - the sidebar search: the main thread's time per keystroke, typing queries letter by letter;
//   - the History pane: selecting it -> the trash list shown, and the event loop's longest block
//     meanwhile (the trash is read off the main thread).
#include "DriverEnvironment.h"

#include "WindowDriverSupport.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/TrashList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace orvel;

using bench::PaintWatch;
using bench::report;
using bench::since;
using bench::waitUntil;

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: tavra-settings-driver FOLDER [TRASH]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::size_t trash = argc > 2 ? std::stoul(argv[2]) : 20'000;
    QApplication application(argc, argv);
    QTemporaryDir config;
    AppEnvironment environment = bench::driverEnvironment(folder, config);
    AppController app(std::move(environment));
    app.preferences().setWatchScreenshots(false);
    // No retention limit: the launch's maintenance keeps the whole history and the trash.
    app.preferences().setRetention(RetentionPolicy{});
    if (!app.launch()) {
        return 1;
    }
    ClipLibrary& library = *app.library();
    waitUntil([&] { return app.isCaptureReady() && !library.isLoading(); });
    fmt::print("history: {} clips listed\n", library.headers().size());

    // A large trash for the History pane.
    std::vector<std::int64_t> ids;
    for (std::size_t i = library.headers().size(); i > 0 && ids.size() < trash; --i) {
        const ClipHeader& header = library.headers()[i - 1];
        if (!header.isPinned && !header.isProtected) {
            ids.push_back(header.id);
        }
    }
    library.trash(ids);
    bool trashed = false;
    library.afterPendingWrites([&] { trashed = true; });
    waitUntil([&] { return trashed; });
    fmt::print("trash: {} clips; {} listed\n", ids.size(), library.headers().size());

    // The first opening.
    QElapsedTimer clock;
    clock.start();
    app.openSettings();
    SettingsWindow& window = *app.settings()->window();
    PaintWatch watch(&window);
    waitUntil([&] { return watch.done(); });
    fmt::print("first opening -> first paint done: {:.1f} ms\n", since(clock));

    std::vector<double> later;
    for (int i = 0; i < 40; ++i) {
        window.close();
        QCoreApplication::processEvents();
        watch.arm();
        clock.restart();
        app.openSettings();
        waitUntil([&] { return watch.done(); });
        later.push_back(since(clock));
    }
    report("later openings -> first paint done", later);

    // Typing into the sidebar search, letter by letter, then clearing it.
    SettingsState& state = app.settings()->state();
    std::vector<double> keystrokes;
    for (const std::string query : {"clipboard", "screen sharing", "beta", "abbreviation", "zzz", "import"}) {
        for (std::size_t length = 1; length <= query.size(); ++length) {
            clock.restart();
            state.setSearch(query.substr(0, length));
            keystrokes.push_back(since(clock));
            QCoreApplication::processEvents();
        }
        state.setSearch("");
        QCoreApplication::processEvents();
    }
    report("search keystroke (filter, list, selection)", keystrokes);
    // What a keystroke that moves the selection costs afterwards: the new section's pane.
    std::vector<double> paneSwitches;
    for (const std::string query : {"clipboard", "beta", "abbreviation", "disk", "tracking", "relock"}) {
        state.setSearch("");
        app.openSettings("about");
        QCoreApplication::processEvents();
        state.setSearch(query);
        clock.restart();
        QCoreApplication::processEvents();
        paneSwitches.push_back(since(clock));
    }
    state.setSearch("");
    report("  then the pane of the section it selects", paneSwitches);
    std::vector<double> filterOnly;
    for (const std::string query : {"clipboard", "screen sharing", "beta", "abbreviation", "zzz", "import"}) {
        for (std::size_t length = 1; length <= query.size(); ++length) {
            clock.restart();
            const auto listed = visibleSections(query.substr(0, length));
            filterOnly.push_back(since(clock));
            (void)listed;
        }
    }
    report("search keystroke (filter alone)", filterOnly);

    // The History pane: the main thread never waits for the trash.
    std::vector<double> shown;
    std::vector<double> blocks;
    for (int i = 0; i < 10; ++i) {
        app.openSettings("general");
        QCoreApplication::processEvents();
        QElapsedTimer sinceTick;
        double longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, since(sinceTick));
            sinceTick.restart();
        });
        ticker.start(1);
        sinceTick.start();
        clock.restart();
        app.openSettings("history");
        TrashList* list = window.pane()->findChild<TrashList*>();
        waitUntil([&] { return list != nullptr && list->isLoaded(); });
        shown.push_back(since(clock));
        ticker.stop();
        blocks.push_back(longestGap);
        if (i == 0) {
            fmt::print("trash list shows {} of {} trashed clips\n", std::min<std::size_t>(list->count(), TrashList::shownCount),
                       list->count());
        }
    }
    report("History pane -> trash list shown", shown);
    report("  longest event-loop block meanwhile", blocks);
    return 0;
}
