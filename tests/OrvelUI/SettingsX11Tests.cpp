// The settings window as a user meets it under Xvfb and openbox: opened from the tray icon docked
// in trayer, a section picked with the pointer, closed with Ctrl+W and opened again. Pointer and
// keys are driven with xdotool.
#include "OrvelServices/LibraryTestSupport.h"
#include "TrayHost.h"
#include "X11Tools.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelUI/App/WindowKeys.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/SettingsSidebar.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Panel/MenuBarGlyph.h"
#include "support/ChildProcesses.h"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

constexpr int deadlineMs = 5000;

using test::activeWindow;
using test::xdotool;

void clickAt(QPoint at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

class SettingsX11Test : public test::LibraryTest {
protected:
    void SetUp() override {
        test::LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        QCoreApplication::instance()->installEventFilter(&windowKeys);
        SettingsContext context(*preferences);
        context.library = library.get();
        settings = std::make_unique<SettingsWindowController>(std::move(context));

        ASSERT_TRUE(test::launchTrayHost(host, deadlineMs));
        StatusMenu::Sources sources;
        sources.headers = [this]() -> const std::vector<ClipHeader>& { return library->headers(); };
        StatusMenu::Actions actions;
        actions.openSettings = [this] { settings->show(); };
        actions.quit = [] {};
        status = std::make_unique<StatusMenu>(sources, actions);
        status->attach(menu);
        StatusMenu::popUpOnClick(icon, menu);
        icon.setIcon(Brand::trayIcon(Qt::black));
        icon.setContextMenu(&menu);
        icon.show();
        loaded();
    }
    void TearDown() override {
        menu.hide();
        icon.hide();
        host.stopAll();
        settings.reset();
        QCoreApplication::instance()->removeEventFilter(&windowKeys);
        test::LibraryTest::TearDown();
    }

    // Opens the tray menu with a click and clicks its "Settings…" entry.
    void chooseSettingsFromTheTray() {
        const QRect where = test::settledIconGeometry(icon, deadlineMs);
        ASSERT_TRUE(where.isValid());
        clickAt(where.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, deadlineMs));
        QAction* entry = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->text() == QStringLiteral("Settings\u2026")) {
                entry = action;
            }
        }
        ASSERT_NE(entry, nullptr);
        clickAt(menu.mapToGlobal(menu.actionGeometry(entry).center()));
    }

    bool windowActive() {
        SettingsWindow* window = settings->window();
        return window != nullptr && window->isVisible() && window->isActiveWindow() && activeWindow() == window->winId();
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    WindowKeys windowKeys;
    std::unique_ptr<SettingsWindowController> settings;
    test::ChildProcesses host;
    QSystemTrayIcon icon;
    QMenu menu;
    std::unique_ptr<StatusMenu> status;
};

TEST_F(SettingsX11Test, TheTrayItemOpensTheWindowOnGeneralAndItReopensOnTheLastSection) {
    chooseSettingsFromTheTray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowActive(); }, deadlineMs));
    SettingsWindow& window = *settings->window();
    EXPECT_EQ(window.windowTitle(), "Tavra Settings");
    EXPECT_EQ(window.shownSection(), SettingsSection::general);
    EXPECT_EQ(window.sidebar().currentIndex().row(), 0);
    EXPECT_EQ(test::run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}),
              QStringLiteral("Tavra Settings"));

    // The pointer picks Locked Items in the sidebar.
    QListView& list = window.sidebar();
    const QRect row = list.visualRect(list.model()->index(5, 0));
    clickAt(list.viewport()->mapToGlobal(row.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.shownSection() == SettingsSection::locked; }, deadlineMs));

    // Ctrl+W closes it; the tray brings the same window back on the same section.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, deadlineMs));
    chooseSettingsFromTheTray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowActive(); }, deadlineMs));
    EXPECT_EQ(settings->window(), &window);
    EXPECT_EQ(window.shownSection(), SettingsSection::locked);
    EXPECT_EQ(window.sidebar().currentIndex().row(), 5);
}

} // namespace
} // namespace orvel
