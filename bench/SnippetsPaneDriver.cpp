// The Snippets pane over a large snippet table on the real desktop, run inside
// scripts/x11-session.sh:
//   tavra-snippets-driver [COUNT]
// Stores COUNT (10,000) snippets in a scratch history, opens the settings window on the Snippets
// pane and reports
//   - selecting the pane -> its first paint done (the snippets are read on the main thread);
//   - frames while scrolling the pane: one wheel notch at a time down through the list, and
//     jumps as a dragged scroll bar makes them, each from the scroll to the frame flushed.
#include "WindowDriverSupport.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Settings/SnippetsPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <fmt/core.h>

#include <algorithm>
#include <random>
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
    const int count = argc > 1 ? std::stoi(argv[1]) : 10'000;
    QApplication application(argc, argv);
    bench::ScratchFolder folder("tavra-snippets");
    auto opened = ClipStore::open(folder.path());
    if (!opened) {
        fmt::print(stderr, "cannot open the scratch history\n");
        return 1;
    }
    std::shared_ptr<ClipStore> store(std::move(*opened));
    // The fixed seed repeats the same bodies on every run. The scroll-bar jumps further down draw
    // from the same generator, so their targets also depend on COUNT.
    std::mt19937 random(7);
    const std::vector<std::string> words = {"invoice", "meeting", "address", "thanks", "release", "deploy",
                                            "review",  "signature", "{date}", "{clipboard}", "regards", "team"};
    for (int i = 0; i < count; ++i) {
        std::string body;
        for (int w = 0; w < 12; ++w) {
            body += words[random() % words.size()];
            // Breaks the line after the fifth and tenth words (w = 4 and 9), so each body has
            // lines of five, five and two words.
            body += (w % 5 == 4) ? '\n' : ' ';
        }
        // Every third snippet gets an abbreviation, and the index keeps them distinct: ";s0",
        // ";s3", ";s6".
        const std::optional<std::string> abbreviation =
            i % 3 == 0 ? std::optional<std::string>(";s" + std::to_string(i)) : std::nullopt;
        (void)store->saveSnippet(Snippet(Uuid::random(), "Snippet " + std::to_string(i) + " " + words[i % words.size()],
                                         body, abbreviation, Date::now()));
    }
    // Reads straight from the store with no window involved, as a figure to hold against the
    // pane's opening time below.
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto read = store->snippets();
        reads.push_back(since(clock));
        (void)read;
    }
    fmt::print("snippets stored: {}\n", store->snippets().value().size());
    report("reading every snippet from the store", reads);

    UserDefaults defaults("com.velmorecraft.tavra", folder.path() / "settings");
    Preferences preferences(defaults);
    ClipLibrary library(store);
    SnippetService snippetService(store);
    SnippetController snippets(snippetService);
    SettingsContext context(preferences);
    // The context holds plain pointers to the library and the controller. Both are declared before
    // the settings controller, so they are destroyed after it; keep that order.
    context.library = &library;
    context.snippets = &snippets;
    SettingsWindowController settings(std::move(context));
    // Opens on another pane first, so creating and showing the window is not part of the Snippets
    // timings.
    settings.show("general");
    SettingsWindow& window = *settings.window();
    // A visible widget may not be on screen yet; only once its native window is exposed can paints
    // be expected.
    waitUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); });
    QCoreApplication::processEvents();

    // Starts without a widget, because the list is looked up again after each pane switch and its
    // viewport is then passed to arm().
    PaintWatch watch(nullptr);
    std::vector<double> opens;
    for (int i = 0; i < 5; ++i) {
        // Leaves the Snippets pane so that each round has to select it again, and handles the
        // pending events before the clock starts.
        settings.show("general");
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        settings.show("snippets");
        waitUntil([&] { return window.pane() != nullptr && qobject_cast<SnippetsPane*>(window.pane()) != nullptr; });
        SnippetListView* list = window.pane()->findChild<SnippetListView*>();
        watch.arm(list->viewport());
        waitUntil([&] { return watch.done(); });
        opens.push_back(since(clock));
    }
    report("Snippets pane selected -> painted", opens);

    auto* scroll = window.findChild<QScrollArea*>();
    SnippetListView* list = window.pane()->findChild<SnippetListView*>();
    if (scroll == nullptr || list == nullptr) {
        fmt::print(stderr, "no scroll area or list\n");
        return 1;
    }
    QScrollBar* bar = scroll->verticalScrollBar();
    fmt::print("scroll range: {} px ({} rows listed)\n", bar->maximum(), list->model()->rowCount());

    // Scrolls to a position and returns the time until the list has painted. The position must
    // differ from the current one: setting a scroll bar to the value it already has moves nothing,
    // so no paint would follow from it.
    const auto frame = [&](int to) {
        watch.arm(list->viewport());
        QElapsedTimer clock;
        clock.start();
        bar->setValue(to);
        waitUntil([&] { return watch.done(); });
        return since(clock);
    };
    std::vector<double> notches;
    constexpr int notch = 120; // pixels of one wheel notch at three lines
    // The furthest scroll offset used, from the list's height rather than the bar's range. A list
    // 40,000 px high in an 800 px viewport gives 39,200, which allows 326 notches; a list shorter
    // than the viewport gives 0 and no notches.
    const int lastRowsTop = std::max(0, list->height() - scroll->viewport()->height());
    // The cap of 1,500 notches ends the run after 180,000 px on a very long list.
    for (int value = 0; value + notch <= lastRowsTop && notches.size() < 1500; value += notch) {
        notches.push_back(frame(value + notch));
    }
    report("wheel notch (120 px)", notches);
    std::vector<double> jumps;
    // Within the rows, so every jump repaints some of them.
    std::uniform_int_distribution<int> anywhere(0, std::max(0, list->height() - scroll->viewport()->height()));
    for (int i = 0; i < 300; ++i) {
        // A draw equal to the current position is skipped, as frame() needs a real move, so the
        // report may hold fewer than 300 jumps. When the list fits the viewport, 0 is the only
        // value drawn.
        if (const int to = anywhere(random); to != bar->value()) {
            jumps.push_back(frame(to));
        }
    }
    report("scroll-bar jump (anywhere)", jumps);
    return 0;
}
