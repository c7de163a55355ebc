// The `tavra` program as the user meets it, under Xvfb: copies made with xclip land in its
// history, a history that cannot be opened ends with status 1 (also on a quit signal while its
// alert is up), SIGTERM still clears a session-only history, and the first start shows the
// first-run window.
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "TavraProcess.h"
#include "support/CoreLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sstream>

namespace orvel {
namespace {

using namespace test;

constexpr int deadlineMs = 15000;

// Copies the text as another application does; xclip keeps serving it in the background.
void xclipCopy(const std::string& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(text.data(), static_cast<qint64>(text.size()));
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(5000));
}

// Titles in display order, read through a connection of the test's own.
std::vector<std::string> storedTitles(const std::filesystem::path& folder) {
    auto store = ClipStore::open(folder);
    if (!store) {
        return {};
    }
    auto headers = (*store)->allHeaders();
    std::vector<std::string> titles;
    for (const ClipHeader& header : headers.value_or(std::vector<ClipHeader>{})) {
        titles.push_back(header.title);
    }
    return titles;
}

class RunningTavra {
public:
    RunningTavra(const QProcessEnvironment& environment, const QStringList& arguments = {},
                 std::function<void()> inChild = {}) {
        process_.setProcessEnvironment(environment);
        if (inChild) {
            process_.setChildProcessModifier(inChild);
        }
        process_.start(tavraProgram(), arguments);
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~RunningTavra() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Waits until the log says capture runs.
    bool captureReady() {
        return QTest::qWaitFor([&] {
            errors_ += process_.readAllStandardError().toStdString();
            return errors_.find("capture running") != std::string::npos;
        }, deadlineMs);
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    // Takes in what the program has written to stderr so far.
    void finishReading() { errors_ += process_.readAllStandardError().toStdString(); }
    int finish() {
        if (process_.state() != QProcess::NotRunning) {
            EXPECT_TRUE(process_.waitForFinished(deadlineMs));
        }
        errors_ += process_.readAllStandardError().toStdString();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    const std::string& errors() const { return errors_; }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    std::string errors_;
};

TEST(AppProcessX11Test, CopiesLandOnceAndInOrderAndNothingFromBeforeTheStart) {
    TavraHome home;
    const auto data = home.root() / "data";
    xclipCopy("copied before tavra started");
    RunningTavra tavra(home.environment(data.string(), true));
    ASSERT_TRUE(tavra.captureReady()) << tavra.errors();

    std::vector<std::string> expected;
    for (const std::string text : {"alpha", "beta", "gamma"}) {
        xclipCopy(text);
        expected.insert(expected.begin(), text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedTitles(data) == expected; }, deadlineMs)) << text << "\n" << tavra.errors();
    }
    tavra.signal(SIGTERM);
    EXPECT_EQ(tavra.finish(), 0);
    EXPECT_EQ(storedTitles(data), (std::vector<std::string>{"gamma", "beta", "alpha"}));
}

// A crash must not leave the lock key, API keys or unlocked text in a core file.
TEST(AppProcessX11Test, RunsWithACoreLimitOfZero) {
    TavraHome home;
    RunningTavra tavra(home.environment((home.root() / "data").string(), true), {}, &raiseSoftCoreLimit);
    ASSERT_TRUE(tavra.captureReady()) << tavra.errors();
    EXPECT_EQ(softCoreLimit(static_cast<pid_t>(tavra.process().processId())), "0");
    tavra.signal(SIGTERM);
    EXPECT_EQ(tavra.finish(), 0);
}

// A settings file that is a FIFO once held the start in open() for ever, deaf to SIGTERM.
TEST(AppProcessX11Test, ASettingsFileThatIsAFifoIsRefusedAndTheStartGoesOn) {
    TavraHome home;
    const auto settings = home.root() / "xdg-config/Tavra/com.velmorecraft.tavra.json";
    std::filesystem::create_directories(settings.parent_path());
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    RunningTavra tavra(home.environment((home.root() / "data").string(), true));
    ASSERT_TRUE(tavra.captureReady()) << tavra.errors();
    EXPECT_NE(tavra.errors().find("it is a FIFO"), std::string::npos) << tavra.errors();
    tavra.signal(SIGTERM);
    EXPECT_EQ(tavra.finish(), 0);
    EXPECT_EQ(std::filesystem::status(settings).type(), std::filesystem::file_type::fifo);
}

// The window id of the started program's alert, once it is shown; empty when none appeared.
QString alertWindow(RunningTavra& tavra) {
    QString window;
    const bool shown = QTest::qWaitFor([&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(tavra.process().processId()),
                                                 QStringLiteral("--name"), QStringLiteral("^Tavra$")});
        search.waitForFinished(5000);
        window = QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
        return !window.isEmpty();
    }, deadlineMs);
    return shown ? window : QString();
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr std::string_view notAFolder = "a file where the data folder belongs";

TEST(AppProcessX11Test, AHistoryThatCannotBeOpenedEndsWithStatusOneAfterTheAlert) {
    TavraHome home;
    const auto data = home.root() / "data";
    std::ofstream(data) << notAFolder;
    RunningTavra tavra(home.environment(data.string(), true));

    // Dismiss the alert the way a user does: find it and press Return.
    const QString window = alertWindow(tavra);
    ASSERT_FALSE(window.isEmpty()) << "no alert appeared";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                      window, QStringLiteral("key"), QStringLiteral("Return")});
        return tavra.process().waitForFinished(500);
    }, deadlineMs));
    EXPECT_EQ(tavra.finish(), 1);
    EXPECT_NE(tavra.errors().find("could not open history"), std::string::npos) << tavra.errors();
    EXPECT_EQ(fileText(data), notAFolder);
}

// Logout, `systemctl --user stop` or Ctrl+C while nobody answers the alert: the process ends by
// itself, with the failure status, and leaves the data folder as it found it.
TEST(AppProcessX11Test, AQuitSignalEndsTheStartWhileTheHistoryAlertIsUp) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TavraHome home;
        const auto data = home.root() / "data";
        std::ofstream(data) << notAFolder;
        const auto before = std::filesystem::last_write_time(data);
        RunningTavra tavra(home.environment(data.string(), true));
        ASSERT_FALSE(alertWindow(tavra).isEmpty()) << "no alert appeared";

        tavra.signal(signal);
        EXPECT_TRUE(tavra.process().waitForFinished(deadlineMs)) << "still running after the signal";
        EXPECT_EQ(tavra.finish(), 1);
        EXPECT_EQ(fileText(data), notAFolder);
        EXPECT_EQ(std::filesystem::last_write_time(data), before);
    }
}

TEST(AppProcessX11Test, SigtermClearsASessionOnlyHistoryButKeepsPinnedAndProtected) {
    TavraHome home;
    const auto data = home.root() / "data";
    {
        auto store = ClipStore::open(data);
        ASSERT_TRUE(store);
        auto stored = [&](const std::string& text, double at) {
            ClipDraft draft;
            draft.items.push_back({{{"public.utf8-plain-text", Bytes(text.begin(), text.end())}}});
            draft.plainText = text;
            draft.capturedAt = Date{at};
            return (*store)->insert(draft, Classifier::classify(draft)).value().header.id;
        };
        ASSERT_TRUE((*store)->setPinned(stored("pinned", 1), true));
        ASSERT_TRUE((*store)->setProtected(stored("protected", 2), true));
    }
    {
        UserDefaults defaults(std::string(UserDefaults::standardDomain), home.root() / "xdg-config" / "Tavra");
        Preferences preferences(defaults);
        preferences.setHistoryMode(HistoryMode::sessionOnly);
    }
    RunningTavra tavra(home.environment(data.string(), true));
    ASSERT_TRUE(tavra.captureReady()) << tavra.errors();
    xclipCopy("only for this session");
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedTitles(data).size() == 3; }, deadlineMs)) << tavra.errors();
    const auto socket = data / "bridge.sock";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(socket); }, deadlineMs)) << tavra.errors();

    tavra.signal(SIGTERM);
    EXPECT_EQ(tavra.finish(), 0);
    // A socket file left behind would make the companions try a dead Tavra.
    EXPECT_FALSE(std::filesystem::exists(socket));
    auto titles = storedTitles(data);
    std::ranges::sort(titles);
    EXPECT_EQ(titles, (std::vector<std::string>{"pinned", "protected"}));
}

// The live Paste Stack self-test types into a window of its own on the test's X server; its report
// goes to standard output and into the scratch folder, which it creates.
TEST(AppProcessX11Test, TheStackSelfTestPassesAndWritesItsReport) {
    TavraHome home;
    const std::filesystem::path scratch = home.root() / "scratch" / "nested";
    const TavraRun run = runTavra({QStringLiteral("--stack-selftest")}, home.environment(scratch.string(), true));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.out.starts_with("PASS: direct \"one two three\"; real Ctrl+V \"four five six\" (hotkey caught 3); "
                                    "copied one by one \"seven eight nine\"; active=true key=true ax=true"))
        << run.out;
    std::ifstream file(scratch / "stack-selftest.txt");
    std::stringstream report;
    report << file.rdbuf();
    EXPECT_EQ(report.str() + "\n", run.out);
}

// Windows of the running tavra whose title matches the pattern (xdotool's regular expression).
std::vector<QString> windowsNamed(RunningTavra& tavra, const QString& pattern) {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(tavra.process().processId()),
                                             QStringLiteral("--name"), pattern});
    search.waitForFinished(5000);
    std::vector<QString> found;
    for (const QString& id : QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        found.push_back(id);
    }
    return found;
}

// Waits until a window with the title shows; its id, or nothing after the deadline.
QString shownWindow(RunningTavra& tavra, const QString& pattern) {
    QString window;
    (void)QTest::qWaitFor([&] {
        const auto found = windowsNamed(tavra, pattern);
        window = found.empty() ? QString() : found.front();
        return !window.isEmpty();
    }, deadlineMs);
    return window;
}

// Waits until stderr has the line; what came before stays readable in errors().
bool logged(RunningTavra& tavra, const std::string& line) {
    return QTest::qWaitFor([&] {
        tavra.finishReading();
        return tavra.errors().find(line) != std::string::npos;
    }, deadlineMs);
}

const QString welcomeTitle = QStringLiteral("^Welcome to Tavra$");
// The title's ’ is several bytes to xdotool's regular expression.
const QString whatsNewTitle = QStringLiteral("^What.*s New in Tavra$");

TEST(AppProcessX11Test, TheFirstStartShowsTheFirstRunWindowAndFinishRecordsIt) {
    TavraHome home;
    const auto data = home.root() / "data";
    const auto settings = home.root() / "xdg-config" / "Tavra";
    const auto readPreferences = [&](const std::function<void(const Preferences&)>& read) {
        UserDefaults defaults(std::string(UserDefaults::standardDomain), settings);
        const Preferences preferences(defaults);
        read(preferences);
    };
    {
        RunningTavra tavra(home.environment(data.string(), true));
        const QString window = shownWindow(tavra, welcomeTitle);
        ASSERT_FALSE(window.isEmpty()) << tavra.errors();
        EXPECT_TRUE(tavra.captureReady()) << tavra.errors();
        // Get Started, Continue (the X server has XTEST), Finish with the login box ticked.
        for (int press = 0; press < 3; ++press) {
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                          window, QStringLiteral("key"), QStringLiteral("Return")});
        }
        // Both written at Finish, one after the other.
        bool recorded = false;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            readPreferences([&](const Preferences& p) {
                recorded = p.onboardingCompleted() && p.lastSeenVersion() == AppPaths::appVersion();
            });
            return recorded;
        }, deadlineMs)) << tavra.errors();
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowsNamed(tavra, welcomeTitle).empty(); }, deadlineMs));
        // The login choice: an autostart entry that starts Tavra as a login item.
        const auto autostart = home.root() / "xdg-config" / "autostart" / "tavra.desktop";
        EXPECT_TRUE(std::filesystem::exists(autostart));
        tavra.signal(SIGTERM);
        EXPECT_EQ(tavra.finish(), 0);
    }
    {
        // The same version again: neither window, only the running callout.
        RunningTavra tavra(home.environment(data.string(), true));
        ASSERT_TRUE(logged(tavra, "showing the running callout")) << tavra.errors();
        EXPECT_TRUE(windowsNamed(tavra, welcomeTitle).empty());
        EXPECT_TRUE(windowsNamed(tavra, whatsNewTitle).empty());
        EXPECT_EQ(tavra.errors().find("showing What's New"), std::string::npos) << tavra.errors();
        tavra.signal(SIGTERM);
        EXPECT_EQ(tavra.finish(), 0);
    }
    {
        // An older version was seen last: What's New, and then the callout.
        UserDefaults defaults(std::string(UserDefaults::standardDomain), settings);
        Preferences(defaults).setLastSeenVersion("0.0.9");
    }
    {
        RunningTavra tavra(home.environment(data.string(), true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsNamed(tavra, whatsNewTitle).empty(); }, deadlineMs)) << tavra.errors();
        ASSERT_TRUE(logged(tavra, "showing the running callout")) << tavra.errors();
        const std::string& log = tavra.errors();
        EXPECT_LT(log.find("showing What's New ("), log.find("showing the running callout")) << log;
        readPreferences([](const Preferences& p) { EXPECT_EQ(p.lastSeenVersion(), AppPaths::appVersion()); });
        tavra.signal(SIGTERM);
        EXPECT_EQ(tavra.finish(), 0);
    }
}

TEST(AppProcessX11Test, StartingAgainBringsTheFirstRunForwardThenOnlySaysItRuns) {
    TavraHome home;
    const auto data = home.root() / "data";
    RunningTavra tavra(home.environment(data.string(), true));
    const QString window = shownWindow(tavra, welcomeTitle);
    ASSERT_FALSE(window.isEmpty()) << tavra.errors();
    ASSERT_TRUE(tavra.captureReady()) << tavra.errors();
    const auto activeWindow = [] {
        QProcess active;
        active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        active.waitForFinished(5000);
        return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
    };

    // Put away, it comes back with the keyboard when Tavra is started again.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowsNamed(tavra, welcomeTitle).empty(); }, deadlineMs));
    EXPECT_EQ(runTavra({}, home.environment(data.string(), true)).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowsNamed(tavra, welcomeTitle).empty() && activeWindow() == window; },
                                deadlineMs))
        << tavra.errors();
    tavra.finishReading();
    EXPECT_EQ(tavra.errors().find("showing the running callout"), std::string::npos) << tavra.errors();

    // Once the first run is done, another start only says that Tavra runs.
    for (int press = 0; press < 3; ++press) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                      window, QStringLiteral("key"), QStringLiteral("Return")});
    }
    ASSERT_TRUE(logged(tavra, "first run finished")) << tavra.errors();
    EXPECT_EQ(runTavra({}, home.environment(data.string(), true)).status, 0);
    EXPECT_TRUE(logged(tavra, "showing the running callout again")) << tavra.errors();
    EXPECT_TRUE(windowsNamed(tavra, welcomeTitle).empty());
    tavra.signal(SIGTERM);
    EXPECT_EQ(tavra.finish(), 0);
}

} // namespace
} // namespace orvel
