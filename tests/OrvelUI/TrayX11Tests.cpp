// The tray menu as a user meets it under Xvfb and openbox: an icon docked in trayer, opened with
// a click, Ctrl+1 pasting into the window the user was typing in, Alt with a click only copying,
// the pause entries, and the autostart entry. Pointer and keys are driven with xdotool.
#include "OrvelServices/App/LaunchAtLogin.h"
#include "OrvelUI/App/RecentPaste.h"
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelUI/Panel/MenuBarGlyph.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelUI/Stack/StackHUD.h"

#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelPlatform/X11TestSupport.h"
#include "TrayHost.h"
#include "support/ChildProcesses.h"
#include "support/ScopedEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace orvel {
namespace {

// Upper bound in ms for one wait, not for a whole test. QTest::qWaitFor returns as soon as its
// condition holds, so only a failing run spends the full 5 s.
constexpr int deadlineMs = 5000;

using test::xdotool;

// Takes screen coordinates. xdotool runs to its end without this program's event loop turning, so
// Qt has not handled the click yet on return; callers wait for its effect with qWaitFor.
void clickAt(QPoint at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// Leaves out separators and hidden actions, so an index into the result counts shown entries only:
// with clips stored, 0 is the "Recent" heading and 1 the first clip.
std::vector<std::string> visibleTexts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions()) {
        if (action->isVisible() && !action->isSeparator()) {
            texts.push_back(action->text().toStdString());
        }
    }
    return texts;
}

// Compares the whole text, including a tab and the shortcut after it where an entry has one. An
// action that exists but is hidden counts as absent, which lets a test wait for a copy alternate
// to appear. Null when nothing matches.
QAction* entry(const QMenu& menu, std::string_view text) {
    for (QAction* action : menu.actions()) {
        if (action->isVisible() && action->text().toStdString() == text) {
            return action;
        }
    }
    return nullptr;
}

// actionGeometry is in the menu's own coordinates, while clickAt needs the screen's. Ask once the
// menu is shown, as its place on screen is not settled before.
QPoint centreOf(const QMenu& menu, QAction* action) {
    return menu.mapToGlobal(menu.actionGeometry(action).center());
}

// Joins a real tray icon to the menu and the paste code. A click on an entry runs a StatusMenu
// action, which changes pausedUntil or goes through `recent`; the sources read the same state back
// for the next menu. Outcomes that RecentPaste reports collect in `notices`.
class TrayX11Test : public test::LibraryTest {
protected:
    void SetUp() override {
        test::LibraryTest::SetUp();
        // The tray has to be there before the icon is shown. When this fails, gtest skips the test
        // body, so `recent` is not used while still null, but TearDown still runs.
        ASSERT_NE(test::launchTrayHost(host_, deadlineMs), nullptr);

        StatusMenu::Sources sources;
        sources.headers = [this]() -> std::span<const ClipHeader> { return library->headers(); };
        // Both pause sources read the one optional, so the paused flag and the end time cannot
        // disagree.
        sources.isPaused = [this] { return pausedUntil.has_value(); };
        sources.pauseEnds = [this] { return pausedUntil; };
        sources.shortcutText = [] { return QStringLiteral("Super+Shift+V"); };
        StatusMenu::Actions actions;
        // `recent` is made further down. The lambda looks it up when an entry is activated, and no
        // click comes before SetUp has returned.
        actions.activateRecent = [this](std::int64_t id, bool copyOnly) { recent->activate(id, copyOnly); };
        actions.openPanel = [] {};
        actions.pause = [this](int minutes) { pausedUntil = QDateTime::currentDateTime().addSecs(minutes * 60); };
        actions.resume = [this] { pausedUntil.reset(); };
        actions.quit = [] {};
        status = std::make_unique<StatusMenu>(sources, actions);
        status->attach(menu);
        // clickTrayIcon presses button 1, and this is what opens the menu for it; the context menu
        // set below is Qt's answer to the right button.
        StatusMenu::popUpOnClick(icon, menu);
        icon.setIcon(Brand::trayIcon(Qt::black));
        icon.setContextMenu(&menu);
        icon.show();

        recent = std::make_unique<RecentPaste>(RecentPaste::Wiring{
            *library, service, windows, PasteScheduler::qtTimers(), {}, {}, [] {},
            [this](const PasteService::Outcome& outcome) { notices.push_back(outcome); }});
    }

    // Menu and icon go while the tray host still runs. The clipboard is emptied only if this
    // process owns it, so text set by one test does not reach the next one in the same process.
    void TearDown() override {
        menu.hide();
        icon.hide();
        host_.stopAll();
        if (QApplication::clipboard()->ownsClipboard()) {
            QApplication::clipboard()->clear(QClipboard::Clipboard);
        }
    }

    bool openByClick() {
        if (!test::clickTrayIcon(deadlineMs)) {
            return false;
        }
        // Visible is not enough: the keys and clicks that follow go to the active popup, so the
        // menu must be that too. With the wait for docking, opening can take up to two deadlines.
        return QTest::qWaitFor([&] { return menu.isVisible() && QApplication::activePopupWidget() == &menu; },
                               deadlineMs);
    }

    std::string clipboardText() const { return QApplication::clipboard()->text().toStdString(); }

    test::ChildProcesses host_;
    QSystemTrayIcon icon;
    QMenu menu;
    std::unique_ptr<StatusMenu> status;
    // Empty while capturing; otherwise the moment the pause ends.
    std::optional<QDateTime> pausedUntil;
    X11Pasteboard pasteboard;
    X11KeyPoster keys;
    X11ActiveWindow windows;
    // Built from the three members above, so it must stay declared after them: members are
    // initialised in order of declaration.
    PasteService service{pasteboard, keys, windows, PasteScheduler::qtTimers()};
    std::unique_ptr<RecentPaste> recent;
    std::vector<PasteService::Outcome> notices;
};

TEST_F(TrayX11Test, ClickShowsRecentNewestFirstCtrl1PastesAndAltClickOnlyCopies) {
    stored("the oldest copy", 600'000'000);
    stored("a middle copy", 650'000'000);
    stored("the newest copy", 700'000'000);
    loaded();
    clock.set(800'000'000); // uses are marked at the library's clock

    QWidget probe;
    probe.setWindowTitle(QStringLiteral("probe"));
    auto* edit = new QLineEdit;
    (new QVBoxLayout(&probe))->addWidget(edit);
    probe.resize(400, 100);
    probe.move(100, 300);
    // The probe must hold the keyboard before the menu opens, as the paste is expected in the
    // window that was active then.
    ASSERT_TRUE(test::showFocused(probe, *edit));

    ASSERT_TRUE(openByClick());
    // The full list, so an extra entry fails as well. No pasteStack source was given, hence no
    // stack entry, and the copy alternates are still hidden.
    EXPECT_EQ(visibleTexts(menu), (std::vector<std::string>{"Recent", "the newest copy", "a middle copy",
                                                            "the oldest copy", "View All Items\u2026",
                                                            "Pause Capturing", "Quit Tavra"}));

    // Ctrl+1 with the menu open pastes the newest clip where the user was typing.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == "the newest copy"; }, deadlineMs))
        << edit->text().toStdString();
    EXPECT_FALSE(menu.isVisible());
    // A paste that worked reports nothing; the copy further down does give a notice.
    EXPECT_TRUE(notices.empty());
    ASSERT_TRUE(test::showFocused(probe, *edit));

    // With Alt held the entries turn into their copy alternates; a click copies, nothing is typed.
    edit->clear();
    // Puts the second use at 800'000'060, after the paste's 800'000'000. Without the step both
    // marks would carry the same time and the order checked at the end would not be decided by it.
    clock.advance(60);
    ASSERT_TRUE(openByClick());
    // Alt stays down across the wait and the click, since the alternate is shown only while it is
    // held; keyup comes after the click.
    xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(menu, "Copy \u201Ca middle copy\u201D") != nullptr; }, deadlineMs));
    QAction* alternate = entry(menu, "Copy \u201Ca middle copy\u201D");
    clickAt(centreOf(menu, alternate));
    xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == "a middle copy"; }, deadlineMs)) << clipboardText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 1; }, deadlineMs));
    EXPECT_EQ(RecentPaste::notice(notices[0])->message, "Copied");
    QTest::qWait(300); // a stray paste would have landed by now
    // The field was cleared before the menu opened, so text here could only come from a paste.
    EXPECT_EQ(edit->text(), "");

    // Both were marked used: the menu reopens with them first.
    settle();
    ASSERT_TRUE(openByClick());
    EXPECT_EQ(visibleTexts(menu)[1], "a middle copy");
    EXPECT_EQ(visibleTexts(menu)[2], "the newest copy");
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, deadlineMs));
}

// Goes through the real submenu, then reads the result twice: from pausedUntil, and from the menu
// when it is opened again.
TEST_F(TrayX11Test, PausingForFifteenMinutesChangesTheNextMenu) {
    loaded();
    ASSERT_TRUE(openByClick());
    QAction* pause = entry(menu, "Pause Capturing");
    ASSERT_NE(pause, nullptr);
    clickAt(centreOf(menu, pause));
    QMenu* pauses = pause->menu();
    // The submenu opens on a later turn of the event loop, and its entries can be aimed at only
    // once it is on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pauses->isVisible(); }, deadlineMs));
    const QDateTime before = QDateTime::currentDateTime();
    clickAt(centreOf(*pauses, entry(*pauses, "For 15 Minutes")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pausedUntil.has_value(); }, deadlineMs));
    // `before` is taken ahead of the click, so the difference is 900 s plus the time xdotool and
    // the event loop took; 5 s allows for that.
    EXPECT_NEAR(before.secsTo(*pausedUntil), 15 * 60, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, deadlineMs));

    ASSERT_TRUE(openByClick());
    const std::vector<std::string> texts = visibleTexts(menu);
    const std::string expected = StatusMenu::pausedTitle(*pausedUntil).toStdString();
    // Fatal on purpose: indexes 3 and 4 are read next and would be out of range in a shorter list.
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[3], expected);
    // `expected` comes from the same function as the title, so the wording is checked on its own
    // here.
    EXPECT_TRUE(texts[3].starts_with("Paused until "));
    EXPECT_EQ(texts[4], "Resume Capturing");

    clickAt(centreOf(menu, entry(menu, "Resume Capturing")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pausedUntil.has_value(); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, deadlineMs));
    ASSERT_TRUE(openByClick());
    EXPECT_NE(entry(menu, "Pause Capturing"), nullptr);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

TEST_F(TrayX11Test, ThePasteStackEntryStartsAStackAndEndsItWithItsCountLeft) {
    loaded();
    X11GlobalHotKeys hotKeys;
    PasteStackController stack(pasteboard, hotKeys, keys, windows);
    StackHUD hud;
    hud.follow(stack);
    StatusMenu::Sources sources;
    sources.headers = [this]() -> std::span<const ClipHeader> { return library->headers(); };
    // Read afresh from the stack on request. Two copies appended and none pasted give total 2 and
    // position 0, which the menu shows as "2 left".
    sources.pasteStack = [&stack] {
        return std::optional(StatusMenu::PasteStack{static_cast<std::size_t>(stack.queue().total()),
                                                    static_cast<std::size_t>(stack.queue().position()),
                                                    stack.isActive()});
    };
    StatusMenu::Actions actions;
    actions.toggleStack = [&stack] { stack.toggle(); };
    actions.quit = [] {};
    // Replaces the fixture's StatusMenu, whose sources know no stack; the new one must be attached
    // to the same menu before the click.
    status = std::make_unique<StatusMenu>(sources, actions);
    status->attach(menu);

    ASSERT_TRUE(openByClick());
    QAction* start = entry(menu, "Start Paste Stack\tCtrl+Super+C");
    ASSERT_NE(start, nullptr);
    clickAt(centreOf(menu, start));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.isActive(); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, deadlineMs));

    QApplication::clipboard()->setText(QStringLiteral("one"));
    ClipDraft copy;
    copy.items = {ClipItem{{{"public.utf8-plain-text", Bytes{'o', 'n', 'e'}}}}};
    // The same draft twice: equal copies are not merged, so the count is 2.
    stack.append(copy);
    stack.append(copy);
    ASSERT_TRUE(openByClick());
    QAction* end = entry(menu, "End Paste Stack (2 left)\tCtrl+Super+C");
    ASSERT_NE(end, nullptr) << visibleTexts(menu).size();
    clickAt(centreOf(menu, end));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, deadlineMs));
    // Checked without a wait: the hot key and the HUD must be gone by the time the stack is seen
    // to be inactive.
    EXPECT_FALSE(stack.holdsHotKey());
    EXPECT_FALSE(hud.isShown());
}

// A tray host busy when the icon shows takes it in late; until then Qt leaves the icon's window
// unmapped at the screen's top left. The click goes where the host finally puts it.
TEST(TrayX11, AnIconTakenInLateByABusyHostIsClickedWhereItEnds) {
    test::ChildProcesses host;
    QProcess* trayer = test::launchTrayHost(host, deadlineMs);
    ASSERT_NE(trayer, nullptr);
    const auto pid = static_cast<pid_t>(trayer->processId());
    // Stopped only after launchTrayHost has seen the tray, since a stopped host could not announce
    // itself. The icon below is then shown to a host that cannot answer yet.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Fires from the event loop that clickTrayIcon runs while it waits, so the 5 s deadline has to
    // cover this second as well as the icon coming to rest.
    QTimer::singleShot(1000, [pid] { ::kill(pid, SIGCONT); }); // busy for a second
    QSystemTrayIcon icon;
    QMenu menu;
    menu.addAction(QStringLiteral("Quit Tavra"));
    StatusMenu::popUpOnClick(icon, menu);
    icon.setIcon(Brand::trayIcon(Qt::black));
    icon.show();
    ASSERT_TRUE(test::clickTrayIcon(deadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, deadlineMs));
    menu.hide();
    ::kill(pid, SIGCONT);
}

TEST(TrayX11, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    test::TempFolder folder;
    // Sends the autostart entry into the temporary folder instead of the real user's
    // configuration; it must be set before setLaunchAtLogin.
    test::ScopedEnv config("XDG_CONFIG_HOME", folder.path().string());
    const auto file = folder.path() / "autostart" / "tavra.desktop";
    setLaunchAtLogin(true);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    const std::string program = LaunchAtLogin::currentProgram().string();
    // The newline in the searched text pins the end of the line: --login-item has to be the last
    // argument. execArgument gives the program path the same quoting as in the entry.
    EXPECT_NE(text.str().find("Exec=" + LaunchAtLogin::execArgument(program) + " --login-item\n"), std::string::npos)
        << text.str();
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    setLaunchAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace orvel
