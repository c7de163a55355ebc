// The application picker over many desktop entries with theme icons, run on the real desktop
// inside scripts/x11-session.sh (or offscreen):
//   tavra-picker-driver [COUNT]
// It writes COUNT (500) desktop entries whose icons are the themes' application icons found on
// this machine, opens the picker on them once to warm Qt up, then again with an empty icon cache,
// and reports the event loop's longest block while
//   - the picker is made, its entries are read and the first rows are drawn with their icons;
//   - the list is scrolled page by page to its end, every row's icon loaded on the way;
//   - a query is typed letter by letter.
// A block is the gap between two ticks of a 1 ms timer, so it bounds every frame's delay.
#include "BenchSupport.h"

#include "OrvelUI/Settings/ApplicationPicker.h"
#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// The names of the application icons the installed themes hold.
std::vector<std::string> themeIconNames() {
    std::set<std::string> names;
    for (const char* theme : {"/usr/share/icons/hicolor", "/usr/share/icons/Adwaita"}) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(theme, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            const fs::path& path = it->path();
            if ((path.extension() == ".png" || path.extension() == ".svg") &&
                path.parent_path().filename() != "cursors") {
                names.insert(path.stem().string());
            }
        }
    }
    return {names.begin(), names.end()};
}

// Ticks every millisecond and keeps the longest gap between two ticks.
class BlockWatch final : public QObject {
public:
    BlockWatch() {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6);
            sinceTick_.restart();
        });
    }
    void start() {
        longest_ = 0;
        sinceTick_.start();
        timer_.start();
    }
    double stop() {
        longest_ = std::max(longest_, static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6);
        timer_.stop();
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
    double longest_ = 0;
};

void runFor(int ms) {
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

template <class Done> bool runUntil(Done done, int limitMs = 20'000) {
    QElapsedTimer spent;
    spent.start();
    while (!done() && spent.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return done();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    QTemporaryDir scratch;
    const fs::path apps = fs::path(scratch.path().toStdString()) / "applications";
    fs::create_directories(apps);
    const std::vector<std::string> icons = themeIconNames();
    for (int i = 0; i < count; ++i) {
        std::ofstream(apps / fmt::format("org.example.App{}.desktop", i))
            << "[Desktop Entry]\nType=Application\nName=Application " << (count * 7 + i * 37) % 1000 << " " << i
            << "\nExec=app" << i << "\nIcon=" << (icons.empty() ? "application-x-executable" : icons[i % icons.size()])
            << "\n";
    }
    fmt::print("{} desktop entries, {} distinct theme icons\n", count, icons.size());

    {
        // The settings window is open when the picker is asked for: Qt's fonts, style and widget
        // set are ready by then, as they are after this first, unmeasured opening.
        ThumbnailCache warm({apps});
        ApplicationPicker::Options options;
        options.folders = {apps};
        options.icons = &warm;
        ApplicationPicker first(std::move(options));
        first.show();
        runUntil([&] { return first.isLoaded(); });
        runFor(200);
    }
    ThumbnailCache cache({apps});
    BlockWatch watch;
    watch.start();
    QElapsedTimer opening;
    opening.start();
    ApplicationPicker::Options options;
    options.folders = {apps};
    options.icons = &cache;
    ApplicationPicker picker(std::move(options));
    const double made = static_cast<double>(opening.nsecsElapsed()) / 1e6;
    QElapsedTimer showing;
    showing.start();
    picker.show();
    const double shown = static_cast<double>(showing.nsecsElapsed()) / 1e6;
    runUntil([&] { return picker.isLoaded(); });
    const double loaded = static_cast<double>(opening.nsecsElapsed()) / 1e6;
    runUntil([&] { return picker.model().iconCount() > 0; });
    runFor(300);
    fmt::print("{:<48} made {:.1f} ms, show() {:.1f} ms, listed after {:.1f} ms, longest block {:.2f} ms ({} icons)\n",
               "open, read the entries, first rows", made, shown, loaded, watch.stop(), picker.model().iconCount());

    watch.start();
    QScrollBar& bar = *picker.list().verticalScrollBar();
    while (bar.value() < bar.maximum()) {
        bar.setValue(bar.value() + bar.pageStep());
        runFor(16);
    }
    runUntil([&] { return picker.model().iconCount() >= static_cast<std::size_t>(count); }, 10'000);
    runFor(200);
    fmt::print("{:<48} longest block {:.2f} ms ({} icons)\n", "scroll to the end, page by page", watch.stop(),
               picker.model().iconCount());

    watch.start();
    for (const QChar letter : QStringLiteral("application 4")) {
        picker.search().setText(picker.search().text() + letter);
        runFor(30);
    }
    fmt::print("{:<48} longest block {:.2f} ms ({} rows left)\n", "type a query letter by letter", watch.stop(),
               picker.list().model()->rowCount());
    return 0;
}
