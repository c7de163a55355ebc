// The notch's pulse, pulse frames and calibration as real windows and as the program runs them,
// under Xvfb and openbox (scripts/x11-session.sh), on a screen split into two monitors.
#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelUI/X11Tools.h"

#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Notch/NotchCardStrip.h"
#include "OrvelUI/Notch/NotchShelfController.h"
#include "OrvelUI/Notch/NotchShelfPanels.h"
#include "OrvelUI/Notch/NotchShelfState.h"
#include "OrvelUI/Notch/NotchShelfView.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Notch/NotchCalibration.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchScreens.h"
#include "OrvelUI/Notch/NotchShape.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

namespace orvel {
namespace {

// Upper limit for the waits below, not a pause: QTest::qWaitFor returns as soon as its condition
// holds, so only a failing wait takes the full five seconds.
constexpr int deadlineMs = 5000;

// Result of one run. `finished` means that the program ended by itself within the time given; when
// runProgram has to stop it, the value stays false.
struct ProgramRun {
    QString out;
    bool finished = false;
};

// The program with its own data and settings folders; `notch` is ORVEL_NOTCH, empty for none.
ProgramRun runProgram(const test::TempFolder& data, const QString& notch, const QStringList& arguments,
                      int timeoutMs, const QString& waitForLine = {}) {
    QProcess program;
    // Starts from the test's own environment so that the child still finds the display and its
    // libraries; only the folders and the notch setting are replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString dir = QString::fromStdString(data.path().string());
    environment.insert(QStringLiteral("ORVEL_DATA_DIR"), dir + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    // Taken out first because the child inherits this process's variables, and other tests here
    // set the same one with setenv. Without this, an empty `notch` could still run with a leftover
    // notch.
    environment.remove(QString::fromLatin1(NotchScreens::overrideVariable));
    if (!notch.isEmpty()) {
        environment.insert(QString::fromLatin1(NotchScreens::overrideVariable), notch);
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAVRA_PROGRAM), arguments);
    ProgramRun run;
    if (!waitForLine.isEmpty()) {
        // A program that keeps running: read until the line shows, then end it.
        (void)QTest::qWaitFor(
            [&] {
                // Blocks for at most 50 ms a round, so the loop neither spins nor hangs on a
                // silent program. Output is added up across rounds because one line can arrive in
                // several pieces.
                program.waitForReadyRead(50);
                run.out += QString::fromUtf8(program.readAllStandardOutput());
                return run.out.contains(waitForLine);
            },
            timeoutMs);
        // Read before terminate(): afterwards the program has been asked to stop, and the state
        // would no longer tell whether it was running on its own.
        run.finished = program.state() == QProcess::NotRunning;
        program.terminate();
        program.waitForFinished(deadlineMs);
        return run;
    }
    // False on a timeout and also when the program could not start. In that case it is killed and
    // waited for, so that no process outlives the test's folders.
    run.finished = program.waitForFinished(timeoutMs);
    if (!run.finished) {
        program.kill();
        program.waitForFinished();
    }
    // QProcess keeps what it has received after the program ends, so reading here also returns the
    // partial output of a killed run, which the callers print on failure.
    run.out += QString::fromUtf8(program.readAllStandardOutput());
    return run;
}

// True when the rows from `fromRow` down to the bottom show nothing but the backdrop. Rows are
// image pixels, two to a point in the frames. A `fromRow` at or past the height checks nothing and
// gives true, so callers check the image size first.
bool backdropBelow(const QImage& image, int fromRow) {
    const QColor backdrop = QColor::fromRgbF(0.23f, 0.29f, 0.54f);
    for (int y = fromRow; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Two steps of 255 are allowed per channel, because the colour is given in fractions
            // and may round differently when it is painted. Black or a shadow edge darker than
            // that ends the scan.
            if (std::abs(c.red() - backdrop.red()) > 2 || std::abs(c.green() - backdrop.green()) > 2 ||
                std::abs(c.blue() - backdrop.blue()) > 2) {
                return false;
            }
        }
    }
    return true;
}

// Runs the real program in frame-recording mode and judges the pictures it leaves. The order of
// checks matters: the run has ended, then the file count, then the sizes, and only then are frames
// picked by index.
TEST(NotchProgram, PulseFramesRecordOnePulse) {
    test::TempFolder data;
    // Two levels that do not exist yet, so the program has to create the whole path and not just
    // the last folder.
    const QString frames = QString::fromStdString((data.path() / "frames/deep").string());
    const ProgramRun run = runProgram(data, QStringLiteral("200x32"), {QStringLiteral("--pulse-frames"), frames}, 30000);
    ASSERT_TRUE(run.finished) << run.out.toStdString();
    // The numbers are padded to two digits, so sorting by name is also the order in time: f09
    // comes before f10.
    const QStringList files = QDir(frames).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 40) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(files.front(), QStringLiteral("f00.png"));
    EXPECT_EQ(files.back(), QStringLiteral("f39.png"));
    std::vector<QImage> images;
    for (const QString& file : files) {
        images.emplace_back(frames + QLatin1Char('/') + file);
        // A file that cannot be decoded loads as a null image of size 0 x 0, so this check also
        // catches a broken PNG.
        ASSERT_EQ(images.back().size(), QSize(464, 132)) << file.toStdString(); // twice the 232 x 66 panel
    }
    // Early, middle and late frames differ; the first and the last show the notch at rest:
    // nothing below its 32 points (64 pixels, with a little room for the first step of growth).
    const QImage& early = images[4];
    const QImage& middle = images[14];
    const QImage& late = images[30];
    // QImage compares pixels. The three pairs are checked separately, since two differing
    // neighbours do not rule out a late frame that has returned to the early one.
    EXPECT_NE(early, middle);
    EXPECT_NE(middle, late);
    EXPECT_NE(early, late);
    // Row 70 leaves 6 pixels, or 3 points, under the notch's edge at row 64. The last frame gets
    // no such room and must be clear from row 64 on.
    EXPECT_TRUE(backdropBelow(images.front(), 70));
    EXPECT_TRUE(backdropBelow(images.back(), 64));
    // With the drop, the shape reaches 32 + 24 = 56 points, which is pixel row 112: well past row
    // 70 and still inside the 132 rows of the picture.
    EXPECT_FALSE(backdropBelow(middle, 70)); // the drop hangs 24 points lower
}

// Both modes are started with the notch variable removed. The first must end by itself and the
// second must keep running, which is why only the second call passes a line to wait for.
TEST(NotchProgram, WithoutANotchFramesAndCalibrationSaySo) {
    test::TempFolder data;
    const QString frames = QString::fromStdString((data.path() / "frames").string());
    const ProgramRun run = runProgram(data, {}, {QStringLiteral("--pulse-frames"), frames}, 30000);
    ASSERT_TRUE(run.finished);
    // The whole output is compared, so an extra line of logging on standard output would fail here
    // too.
    EXPECT_EQ(run.out, QStringLiteral("no notch\n"));
    EXPECT_TRUE(QDir(frames).exists());
    EXPECT_TRUE(QDir(frames).entryList(QDir::Files).isEmpty());

    // The calibration prints its line and the application goes on running.
    const ProgramRun calibrate =
        runProgram(data, {}, {QStringLiteral("--notch-calibrate")}, 30000, QStringLiteral("No notch on this computer.\n"));
    EXPECT_EQ(calibrate.out, QStringLiteral("No notch on this computer.\n"));
    // Tells that the program was still running when its line arrived; runProgram ends it only
    // after noting that.
    EXPECT_FALSE(calibrate.finished);
}

TEST(NotchCalibrationWindow, KeysAndButtonsChangeTheStoredNumbers) {
    ::setenv(NotchScreens::overrideVariable, "200x32", 1);
    // The settings live in a temporary folder, so the run starts from the built-in measures and
    // leaves the user's own settings alone.
    test::TempFolder folder;
    UserDefaults defaults("com.velmorecraft.tavra", folder.path());
    std::ostringstream out;
    NotchCalibration calibration(defaults, out);
    ASSERT_TRUE(calibration.open());
    QWidget& controls = *calibration.controlsPanel();
    // The controls must be the active window before keys are sent to them; the window manager
    // grants that some time after open().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&controls, deadlineMs));
    // Under the first monitor's notch.
    const QRect first = QGuiApplication::screens().front()->geometry();
    // Dividing by 2.0 keeps the half: on a monitor 1281 wide the notch starts 540.5 from its left
    // edge, where whole numbers would give 540.
    EXPECT_EQ(calibration.notch(), QRectF(first.left() + (first.width() - 200) / 2.0, first.top(), 200, 32));
    ASSERT_TRUE(calibration.pulsePanel()->isVisible()); // held down from the start

    // Reads back what the calibration wrote. Both the entry and its number are dereferenced
    // unchecked, so ask only for a key that a key press has already stored.
    const auto stored = [&](const char* key) { return *defaults.object(key)->real(); };
    QTest::keyClick(&controls, Qt::Key_Left);
    QTest::keyClick(&controls, Qt::Key_Left);
    // Left takes half a point off the width: 0 - 0.5 - 0.5 = -1.0. The single Right that follows
    // gives -0.5. The value is stored at each press, before Return.
    EXPECT_EQ(stored(NotchMeasures::widthAdjustKey), -1.0);
    QTest::keyClick(&controls, Qt::Key_Right);
    EXPECT_EQ(stored(NotchMeasures::widthAdjustKey), -0.5);
    QTest::keyClick(&controls, Qt::Key_Up);
    EXPECT_EQ(stored(NotchMeasures::bottomRadiusKey), 21.0);
    QTest::keyClick(&controls, Qt::Key_Down);
    QTest::keyClick(&controls, Qt::Key_Down);
    // Up and Down move the radius by a whole point: 21 - 1 - 1 = 19.
    EXPECT_EQ(stored(NotchMeasures::bottomRadiusKey), 19.0);
    QTest::keyClick(&controls, Qt::Key_Return);
    // The stream is compared as a whole, so the earlier key presses must have printed nothing.
    // Whole numbers appear without decimals: 19, not 19.0.
    EXPECT_EQ(out.str(), "Saved: width -0.5 pt, corners 19 pt. Reopen Tavra Pre-Prod to see it.\n");
    QTest::keyClick(&controls, Qt::Key_P);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calibration.pulse().tick() == 1; }, deadlineMs));

    // Runs only when the variable names a folder for the pictures. Nothing is asserted in here, so
    // a normal run loses no check by skipping it.
    if (const char* shots = std::getenv("TAVRA_NOTCH_SHOTS")) {
        // For people to look at: the controls and the standing pulse.
        calibration.setHeld(true);
        controls.grab().save(QString::fromLatin1(shots) + QStringLiteral("/calibration.png"));
        calibration.pulsePanel()->grab().save(QString::fromLatin1(shots) + QStringLiteral("/calibration-pulse.png"));
        // The palette belongs to the whole application, so it is kept and put back for the tests
        // that run later in this process.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(Theme::palette(ColorScheme::dark));
        // Lets the pending palette change reach the controls before they are drawn.
        QCoreApplication::processEvents();
        controls.grab().save(QString::fromLatin1(shots) + QStringLiteral("/calibration-dark.png"));
        QApplication::setPalette(light);
    }
    ::unsetenv(NotchScreens::overrideVariable);
}

// ---- The shelf on a real X server, two monitors ----

class OwnerAlwaysYes final : public OwnerCheck {
public:
    // Answers at once with success, so no test stops at a question for the owner.
    Result authenticate(std::string_view) override { return {Outcome::success, {}}; }
};

// Runs the shelf with the real clipboard, key poster and window lookup of the X session; the
// keychain and the owner check are replaced. Tests move the real pointer through xdotool and then
// wait on the controller's state, because the events come back through the X server.
class NotchShelfX11Test : public test::LibraryTest {
protected:
    void SetUp() override {
        ::setenv(NotchScreens::overrideVariable, "200x32", 1);
        // Has to come before the lines below, which use the base's folder and library.
        LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        lockService = std::make_unique<LockService>(keychain, std::make_shared<OwnerAlwaysYes>(),
                                                    [] { return LockService::LockedClips::none; });
        // The paste steps are timed on Qt's event loop, so a test must keep that loop running
        // while it waits for pasted text.
        pasteService = std::make_unique<PasteService>(pasteboard, keyPoster, desktop, PasteScheduler::qtTimers());
        // The larger number is the later clip and is shown first: bravo is card 0 and alpha is
        // card 1. The click test relies on that order.
        stored("alpha clip text", 1000);
        stored("bravo clip text", 2000);
        loaded();
        model = std::make_unique<PanelViewModel>(*library);
        panel = std::make_unique<PanelController>(*model, *preferences, *pasteService, *lockService, desktop);
        // The shelf gets a model of its own, so a query typed there does not filter the panel.
        notchModel = std::make_unique<PanelViewModel>(*library);
        notch = std::make_unique<NotchShelfController>(notchModel.get(), panel.get(), &desktop, *preferences, *defaults);
        notch->rebuild();
        // A failed ASSERT in SetUp keeps the test body from running, so the bodies may call
        // front() on the triggers.
        ASSERT_FALSE(notch->triggers().empty());
        // The pointer is shared by the whole session and may still rest on a notch from the test
        // before, which would open the shelf by itself.
        test::xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("700")});
        // Gives the session a focused text window before the shelf opens; a paste has to return to
        // it.
        ASSERT_TRUE(probe.showFocused());
    }
    void TearDown() override {
        // The controller holds plain pointers to the panel and to its model, so it goes first. The
        // panel follows before the base class takes down the library.
        notch.reset();
        panel.reset();
        LibraryTest::TearDown();
        ::unsetenv(NotchScreens::overrideVariable);
    }
    void pointTo(QPoint at) {
        test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    // Rests the pointer on the first notch until the shelf is open and settled.
    void hoverOpen() {
        pointTo(notch->triggers().front()->geometry().center());
        // Two waits for two moments: `expanded` turns true when the opening begins, and the view
        // settles when its movement ends. Card positions can be relied on only after the second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return notch->state().expanded(); }, deadlineMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notch->shelfView()->isSettled(); }, deadlineMs));
    }
    // How long the shelf stays open after `leave`, in milliseconds, taken when it closes: timed from
    // just before `leave` runs (never shorter than the shelf's delay) and from once it has run (never
    // longer, however long xdotool took to start on a busy machine); -1 when it stays open. And
    // whether its window was still shown at that moment.
    struct CloseTime {
        qint64 fromBefore = -1;
        qint64 fromAfter = -1;
        bool windowShown = false;
    };
    // Times a closing from two sides. Say `leave` takes 400 ms, the pointer moves at 350 and the
    // shelf closes 300 ms later, at 650: fromBefore is 650 and fromAfter 250. The first can only
    // be too long and the second only too short, so lower limits go on the first and upper limits
    // on the second.
    CloseTime closesAfter(const std::function<void()>& leave) {
        CloseTime time;
        QElapsedTimer before;
        QElapsedTimer after;
        const auto closing = QObject::connect(&notch->state(), &NotchShelfState::expandedChanged, [&] {
            // Only the first closing counts; a later change of state must not overwrite the times.
            if (!notch->state().expanded() && time.fromBefore < 0) {
                time.fromBefore = before.elapsed();
                // `after` is not started while `leave` still runs. A closing at that point counts
                // as zero time rather than reading an invalid timer.
                time.fromAfter = after.isValid() ? after.elapsed() : 0;
                time.windowShown = notch->shelf()->isVisible();
            }
        });
        before.start();
        leave();
        after.start();
        (void)QTest::qWaitFor([&] { return time.fromBefore >= 0; }, deadlineMs);
        // The handler captures this function's local variables by reference, so it must be gone
        // before they are.
        QObject::disconnect(closing);
        return time;
    }

    X11Pasteboard pasteboard;
    X11KeyPoster keyPoster;
    X11ActiveWindow desktop;
    // From here down, the members are declared in the order they depend on each other, and C++
    // destroys them in reverse. Keep a new member below what it uses.
    MemoryKeychain keychain;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<LockService> lockService;
    std::unique_ptr<PasteService> pasteService;
    std::unique_ptr<PanelViewModel> model;
    std::unique_ptr<PanelController> panel;
    std::unique_ptr<PanelViewModel> notchModel;
    std::unique_ptr<NotchShelfController> notch;
    test::ProbeWindow<QPlainTextEdit> probe{QRect(200, 400, 500, 300)};
};

TEST_F(NotchShelfX11Test, EveryScreenGetsItsTriggerAndPulse) {
    const auto screens = QGuiApplication::screens();
    // Also guards the loop below, which indexes both screens.
    ASSERT_EQ(screens.size(), 2) << "the session splits the screen into two monitors";
    ASSERT_EQ(notch->triggers().size(), 2u);
    ASSERT_EQ(notch->pulses().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const QRect monitor = screens[i]->geometry();
        const QRect trigger = notch->triggers()[static_cast<std::size_t>(i)]->geometry();
        // Adding monitor.left() matters for the second monitor: if it starts at 1000 and is 1000
        // wide, its notch starts at 1000 + 400 = 1400.
        EXPECT_EQ(trigger, QRect(monitor.left() + (monitor.width() - 200) / 2, monitor.top(), 200, 32)) << i;
        EXPECT_TRUE(notch->triggers()[static_cast<std::size_t>(i)]->isVisible());
    }
    // Hovering the second monitor's notch opens the shelf under that notch.
    pointTo(notch->triggers()[1]->geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notch->state().expanded(); }, deadlineMs));
    // The trigger is turned into a QRectF before its centre is taken. A QRect from 540 with width
    // 200 has its centre at 639, because it rounds down, while the QRectF gives 640.
    EXPECT_EQ(notch->shelfRect().center().x(), QRectF(notch->triggers()[1]->geometry()).center().x());
}

TEST_F(NotchShelfX11Test, HoverOpensBelowTheNotchAndLeavingClosesAfterTheDelay) {
    hoverOpen();
    const QRect trigger = notch->triggers().front()->geometry();
    EXPECT_TRUE(notch->shelf()->isVisible());
    // The shelf's window starts at the same row as the notch and so covers it, instead of starting
    // under it.
    EXPECT_EQ(notch->shelf()->geometry().top(), trigger.top());
    EXPECT_EQ(notch->shelfRect().center().x(), QRectF(trigger).center().x());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notch->shelf()->isActiveWindow(); }, deadlineMs));

    // Inside the card it stays; away from it, it closes after 0.3 s, and its window after 0.34 s.
    pointTo(notch->shelf()->geometry().center() - QPoint(0, 80));
    // 600 ms is twice the closing delay, so a closing wrongly started by the move into the card
    // would have shown by now.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !notch->state().expanded(); }, 600));
    const CloseTime after = closesAfter([&] { pointTo(QPoint(600, 900)); });
    EXPECT_GE(after.fromBefore, 300);
    // The -1 for a shelf that never closed would pass the upper limit below, so it is ruled out
    // here.
    EXPECT_GE(after.fromAfter, 0);
    EXPECT_LT(after.fromAfter, 1500);
    // The state closes first and the window is hidden a moment later. Hiding it together with the
    // state would cut off the closing movement.
    EXPECT_TRUE(after.windowShown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notch->shelf()->isVisible(); }, deadlineMs));
}

TEST_F(NotchShelfX11Test, LettersTypedAfterAHoverOpeningGoIntoTheSearchField) {
    hoverOpen();
    // xdotool types into the window that holds the focus. Without this wait, the first letters
    // could land in the probe window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notch->shelf()->isActiveWindow(); }, deadlineMs));
    test::xdotool({QStringLiteral("type"), QStringLiteral("bravo")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return notchModel->query() == "bravo"; }, deadlineMs)) << notchModel->query();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notch->shelfView()->strip()->cardCount() == 1; }, deadlineMs));
    EXPECT_TRUE(notch->state().expanded()) << "a typed query keeps the shelf open";
}

TEST_F(NotchShelfX11Test, EscapeCloses) {
    hoverOpen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notch->shelf()->isActiveWindow(); }, deadlineMs));
    // Sends the key through the X server, so this covers the focus as well as the shelf's own
    // handling of Escape.
    const CloseTime after = closesAfter([] { test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}); });
    EXPECT_GE(after.fromAfter, 0);
    EXPECT_LT(after.fromAfter, 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notch->shelf()->isVisible(); }, deadlineMs));
}

TEST_F(NotchShelfX11Test, AClickOnACardPastesIntoTheWindowBefore) {
    hoverOpen();
    NotchCardStrip& strip = *notch->shelfView()->strip();
    ASSERT_EQ(strip.cardCount(), 2);
    // cardRect is in the strip's own coordinates and the pointer needs screen coordinates, hence
    // mapToGlobal. Index 1 is the older clip, so pasting simply the newest one would fail the
    // test.
    const QPoint second = strip.mapToGlobal(strip.cardRect(1).center().toPoint() + QPoint(0, 30));
    pointTo(second);
    test::xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.text() == QStringLiteral("alpha clip text"); }, deadlineMs))
        << probe.text().toStdString();
    // Checked without a wait: by the time the text has arrived, the shelf must already be hidden.
    EXPECT_FALSE(notch->shelf()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::activeWindow() == probe.winId(); }, deadlineMs));
}

TEST(NotchProgram, ACopyPlaysThePulse) {
    test::TempFolder data;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString dir = QString::fromStdString(data.path().string());
    environment.insert(QStringLiteral("ORVEL_DATA_DIR"), dir + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    environment.insert(QString::fromLatin1(NotchScreens::overrideVariable), QStringLiteral("200x32"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAVRA_PROGRAM), QStringList{});
    // Lists the ids of the pulse windows that are on screen; an empty answer means none. The title
    // is anchored at both ends so that a longer title does not match.
    const auto visiblePulses = [] {
        return test::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--name"), QStringLiteral("^Tavra Pulse$")});
    };
    // The notch windows are there once capture runs; no pulse shows before a copy.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return !test::run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Tavra Notch$")})
                        .isEmpty();
        },
        20000));
    EXPECT_TRUE(visiblePulses().isEmpty());
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    xclip.write("copied while the notch watches");
    // xclip reads its input to the end before it offers the text, so the copy happens only once
    // this channel is closed.
    xclip.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visiblePulses().isEmpty(); }, deadlineMs));
    // Gone again once it has played.
    EXPECT_TRUE(QTest::qWaitFor([&] { return visiblePulses().isEmpty(); }, deadlineMs));
    // Both processes are stopped and waited for before the temporary folder is removed.
    program.terminate();
    program.waitForFinished(deadlineMs);
    xclip.kill();
    xclip.waitForFinished();
}

} // namespace
} // namespace orvel
