// The settings window as a user meets it under Xvfb and openbox: opened from the tray icon docked
// in trayer, a section picked with the pointer, closed with Ctrl+W and opened again. Pointer and
// keys are driven with xdotool.
#include "LibraryTestSupport.h"
#include "TrayHost.h"
#include "X11Tools.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelUI/App/WindowKeys.h"
#include "OrvelUI/Library/Preferences.h"
#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/Library/ClipLibrary.h"
#include "OrvelUI/Settings/CollectionsPane.h"
#include "OrvelUI/Settings/SettingsSidebar.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Settings/SnippetEditor.h"
#include "OrvelUI/Settings/SnippetsPane.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Panel/MenuBarGlyph.h"
#include "support/ChildProcesses.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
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

namespace orvel {
namespace {

// The Collections and Snippets panes, and the snippet editor they open, with the pointer and keys.
class SettingsPanesX11Test : public test::LibraryTest {
protected:
    void SetUp() override {
        test::LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        QCoreApplication::instance()->installEventFilter(&windowKeys);
        snippets = std::make_unique<SnippetController>(store);
        SettingsContext context(*preferences);
        context.library = library.get();
        context.snippets = snippets.get();
        settings = std::make_unique<SettingsWindowController>(std::move(context));
        loaded();
    }
    void TearDown() override {
        settings.reset();
        snippets.reset();
        QCoreApplication::instance()->removeEventFilter(&windowKeys);
        test::LibraryTest::TearDown();
    }
    static bool active(QWidget* window) {
        return window != nullptr && window->isVisible() && window->isActiveWindow() && activeWindow() == window->winId();
    }
    template <class Pane> Pane* open(std::string_view section) {
        settings->show(section);
        EXPECT_TRUE(QTest::qWaitFor([&] { return active(settings->window()); }, deadlineMs));
        return qobject_cast<Pane*>(settings->window()->pane());
    }
    static void clickOn(QWidget* widget) { clickAt(widget->mapToGlobal(widget->rect().center())); }
    static void type(const QString& text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    static void key(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }
    std::vector<std::string> collectionNames() {
        std::vector<std::string> names;
        for (const ClipCollection& collection : library->collections()) {
            names.push_back(collection.name);
        }
        return names;
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    WindowKeys windowKeys;
    std::unique_ptr<SnippetController> snippets;
    std::unique_ptr<SettingsWindowController> settings;
};

TEST_F(SettingsPanesX11Test, CollectionsAreCreatedMovedRenamedAndDeletedWithThePointerAndKeys) {
    auto* pane = open<CollectionsPane>("collections");
    ASSERT_NE(pane, nullptr);
    for (const QString& name : {QStringLiteral("Work"), QStringLiteral("Home")}) {
        clickOn(pane->nameField());
        type(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->nameField()->text() == name; }, deadlineMs));
        clickOn(pane->createButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->nameField()->text().isEmpty(); }, deadlineMs));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == 2; }, deadlineMs));
    EXPECT_EQ(collectionNames(), (std::vector<std::string>{"Work", "Home"}));

    const auto button = [&](int row, std::string_view symbol) -> RowIconButton* {
        for (RowIconButton* found : pane->rows().at(row)->findChildren<RowIconButton*>()) {
            if (found->symbol() == symbol) {
                return found;
            }
        }
        return nullptr;
    };
    // Rows are made anew after each change and laid out once the event loop has turned.
    const auto laidOut = [&](QWidget* widget) {
        return QTest::qWaitFor([&] { return widget->isVisible() && widget->mapTo(pane, QPoint()).y() > 0; }, deadlineMs);
    };
    RowIconButton* up = button(1, "chevron.up");
    ASSERT_TRUE(laidOut(up));
    clickOn(up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return collectionNames() == std::vector<std::string>{"Home", "Work"}; }, deadlineMs));

    auto* name = pane->rows().at(1)->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(laidOut(name));
    clickOn(name);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("Office"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return collectionNames() == std::vector<std::string>{"Home", "Office"}; }, deadlineMs));

    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == 2; }, deadlineMs));
    RowIconButton* trash = button(0, "trash");
    ASSERT_TRUE(laidOut(trash));
    clickOn(trash);
    ASSERT_TRUE(QTest::qWaitFor([&] { return collectionNames() == std::vector<std::string>{"Office"}; }, deadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == 1; }, deadlineMs));
}

TEST_F(SettingsPanesX11Test, SnippetsAreAddedEditedAndDeletedFromThePane) {
    auto* pane = open<SnippetsPane>("snippets");
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->showsEmptyText());

    clickOn(pane->newButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return active(snippets->window()); }, deadlineMs));
    EXPECT_EQ(snippets->window()->windowTitle(), QStringLiteral("New Snippet"));
    type(QStringLiteral("Greeting"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("Hello there"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snippets->window()->isVisible(); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->items().size() == 1; }, deadlineMs));
    EXPECT_EQ(pane->items().front().name, "Greeting");

    // The row's painted "Edit" and trash, clicked with the pointer.
    SnippetListView* list = pane->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, deadlineMs));
    clickAt(list->viewport()->mapToGlobal(list->editRect(0).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return active(snippets->window()); }, deadlineMs));
    EXPECT_EQ(snippets->window()->windowTitle(), QStringLiteral("Edit Snippet"));
    EXPECT_EQ(snippets->window()->editor()->snippet().id, pane->items().front().id);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snippets->window()->isVisible(); }, deadlineMs));

    clickAt(list->viewport()->mapToGlobal(list->trashRect(0).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->items().empty(); }, deadlineMs));
    EXPECT_TRUE(store->snippets().value().empty());
    EXPECT_TRUE(pane->showsEmptyText());
}

} // namespace
} // namespace orvel
