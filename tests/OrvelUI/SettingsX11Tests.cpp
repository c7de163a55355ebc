// The settings window as a user meets it under Xvfb and openbox: opened from the tray icon docked
// in trayer, a section picked with the pointer, closed with Ctrl+W and opened again. Pointer and
// keys are driven with xdotool.
#include "OrvelServices/LibraryTestSupport.h"
#include "TrayHost.h"
#include "OrvelServices/TransferHold.h"
#include "X11Tools.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelUI/App/WindowKeys.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Settings/CollectionsPane.h"
#include "OrvelUI/Settings/SettingsSidebar.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/StoragePane.h"
#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelServices/Transfer/TransferService.h"
#include "OrvelUI/Settings/TransferPane.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Settings/SnippetEditor.h"
#include "OrvelUI/Settings/SnippetsPane.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Panel/MenuBarGlyph.h"
#include "support/ChildProcesses.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace orvel {
namespace {

// Upper limit in milliseconds for most waits here. QTest::qWaitFor returns as soon as its
// condition holds, so a generous limit costs time on failure and not on success.
constexpr int deadlineMs = 5000;

using test::activeWindow;
using test::waitInPlace;
using test::xdotool;

// Takes global screen coordinates, so callers map widget positions with mapToGlobal first. The
// move and the click go out in one xdotool run. Nothing here checks what lies under the point or
// waits for the result: callers first wait for the target to be in place and afterwards wait for
// the effect.
void clickAt(QPoint at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

class SettingsX11Test : public test::LibraryTest {
protected:
    void SetUp() override {
        // The base fixture comes first: the folder and the library used below belong to it.
        test::LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        // Installed on the application object, the filter sees the events of all widgets, which is
        // why one filter serves every window the test opens. The application outlives the fixture,
        // hence the matching removal in TearDown.
        QCoreApplication::instance()->installEventFilter(&windowKeys);
        transfer = std::make_unique<TransferService>(*library);
        // The context carries plain pointers such as the library's. It does not own them, so
        // whatever it points to has to live until the controller is reset.
        SettingsContext context(*preferences);
        context.library = library.get();
        settings = std::make_unique<SettingsWindowController>(std::move(context));

        // The tray host has to be running before icon.show() further down, so that the icon finds
        // a tray to dock in. A failure here ends the set-up early, before the menu and icon are
        // wired.
        ASSERT_NE(test::launchTrayHost(host, deadlineMs), nullptr);
        StatusMenu::Sources sources;
        // Returns a view of the library's headers, not a copy, and fetches it anew at each call,
        // so the menu is not tied to the headers present at set-up.
        sources.headers = [this]() -> std::span<const ClipHeader> { return library->headers(); };
        StatusMenu::Actions actions;
        // Captures the fixture and not the controller: two tests below replace settings, and the
        // action then reaches whichever controller is current.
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
    // The order matters. Menu and icon go away while the host still runs; the controller goes
    // before the transfer service, because its context may hold a plain pointer to it; and both go
    // before the base class takes down the library they were built on.
    void TearDown() override {
        menu.hide();
        icon.hide();
        host.stopAll();
        settings.reset();
        transfer.reset();
        QCoreApplication::instance()->removeEventFilter(&windowKeys);
        test::LibraryTest::TearDown();
    }

    // Opens the tray menu with a click and clicks its "Settings…" entry.
    void chooseSettingsFromTheTray() {
        // The helper returns void because the ASSERT macros need that. A failed one leaves the
        // helper and not the test, so callers follow up with their own wait for the window to
        // become active.
        ASSERT_TRUE(test::clickTrayIcon(deadlineMs));
        ASSERT_TRUE(waitInPlace(menu, deadlineMs));
        QAction* entry = nullptr;
        for (QAction* action : menu.actions()) {
            // The text is compared exactly, with the single ellipsis character U+2026. Three full
            // stops would not match and the entry would be reported as missing.
            if (action->text() == QStringLiteral("Settings\u2026")) {
                entry = action;
            }
        }
        ASSERT_NE(entry, nullptr);
        // actionGeometry is relative to the menu, so it is mapped to the screen. A real click is
        // used instead of QAction::trigger so that the menu's own pointer handling is covered too.
        clickAt(menu.mapToGlobal(menu.actionGeometry(entry).center()));
    }

    // Asks both Qt and the X server. xdotool sends keys to the window that has the focus on the X
    // side, so Qt's word alone would not show that typing will arrive. A window that does not
    // exist yet counts as inactive, which lets callers poll from before the first opening.
    bool windowActive() {
        SettingsWindow* window = settings->window();
        return window != nullptr && window->isVisible() && window->isActiveWindow() && activeWindow() == window->winId();
    }

    // Members are destroyed from last to first. The status menu therefore goes before the menu it
    // was attached to, and the preferences go before the defaults they were built from.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    WindowKeys windowKeys;
    std::unique_ptr<TransferService> transfer;
    std::unique_ptr<SettingsWindowController> settings;
    test::ChildProcesses host;
    QSystemTrayIcon icon;
    QMenu menu;
    std::unique_ptr<StatusMenu> status;
};

TEST_F(SettingsX11Test, TheTrayItemOpensTheWindowOnGeneralAndItReopensOnTheLastSection) {
    chooseSettingsFromTheTray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowActive(); }, deadlineMs));
    // The reference is kept across the close and the reopening on purpose: its address is compared
    // below to show that the window was hidden and not replaced.
    SettingsWindow& window = *settings->window();
    EXPECT_EQ(window.windowTitle(), "Tavra Settings");
    EXPECT_EQ(window.shownSection(), SettingsSection::general);
    EXPECT_EQ(window.sidebar().currentIndex().row(), 0);
    // The earlier title check reads Qt's own property. This one reads the title back from the X
    // server: getactivewindow leaves the window id for the chained getwindowname.
    EXPECT_EQ(test::run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}),
              QStringLiteral("Tavra Settings"));

    // The pointer picks Locked Items in the sidebar.
    QListView& list = window.sidebar();
    // visualRect gives positions relative to the viewport and not to the list widget, so both the
    // wait and the mapping use the viewport.
    ASSERT_TRUE(waitInPlace(*list.viewport(), deadlineMs));
    const QRect row = list.visualRect(list.model()->index(5, 0));
    clickAt(list.viewport()->mapToGlobal(row.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.shownSection() == SettingsSection::locked; }, deadlineMs));

    // Ctrl+W closes it; the tray brings the same window back on the same section.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
    // Waiting for the window to be hidden first keeps the next windowActive() wait honest;
    // otherwise it could be met by the window that has not closed yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, deadlineMs));
    chooseSettingsFromTheTray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowActive(); }, deadlineMs));
    // The same address means the same object, so the section survived in the window itself. Row 5
    // is the sidebar row clicked above, so the selection is expected to agree with the shown
    // section.
    EXPECT_EQ(settings->window(), &window);
    EXPECT_EQ(window.shownSection(), SettingsSection::locked);
    EXPECT_EQ(window.sidebar().currentIndex().row(), 5);
}

// Clicks the widget's centre once it is shown there.
void clickOn(const QWidget& widget) {
    // On failure the class name of the widget is printed, since many calls share this line. As in
    // the tray helper, a failure ends this function and not the calling test.
    ASSERT_TRUE(waitInPlace(widget, deadlineMs)) << widget.metaObject()->className();
    clickAt(widget.mapToGlobal(widget.rect().center()));
}

// A sealed archive written and read back through the Import & Export pane with the pointer and
// the keyboard (the file dialogs answered by the test), each run once cancelled in its middle.
TEST_F(SettingsX11Test, ASealedArchiveGoesOutAndComesBackThroughThePaneAndCancelsLeaveNothing) {
    // More than one import batch of at most 256 clips: 400 splits into 256 and 144. The cancelled
    // import below needs a committed first batch and a second one still under way.
    constexpr int clipCount = 400;
    const QString password = QStringLiteral("blue kettle 42");
    for (int i = 0; i < clipCount; ++i) {
        // Times rise by one per clip, from 699,999,600 for the first to 699,999,999 for the last,
        // so no two clips share a time and their order is definite.
        stored("transfer clip " + std::to_string(i), 700'000'000.0 - clipCount + i);
    }
    loaded();
    const std::filesystem::path archive = folder / "history.tavraarchive";
    SettingsContext context(*preferences);
    context.library = library.get();
    context.transfer = transfer.get();
    // Stands in for the file dialog. It answers at once with the same path that the import chooser
    // gives, so the import reads exactly what the export wrote.
    context.chooseExportFile = [&](QWidget*, const std::string&) { return std::optional(archive); };
    context.chooseImportFile = [&](QWidget*, ImportSource, const std::optional<std::filesystem::path>&) {
        return std::optional(archive);
    };
    // Replaces the controller from SetUp, whose context had neither a transfer service nor the two
    // file choosers.
    settings = std::make_unique<SettingsWindowController>(std::move(context));
    settings->show("transfer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowActive(); }, deadlineMs));
    // findChild searches descendants and not the object itself, so the cast that follows covers
    // the case where the window's pane is the TransferPane.
    auto* pane = settings->window()->pane()->findChild<TransferPane*>();
    if (pane == nullptr) {
        pane = qobject_cast<TransferPane*>(settings->window()->pane());
    }
    ASSERT_NE(pane, nullptr);
    // Tells that a run has ended only if one has begun: an idle pane satisfies it immediately. It
    // is used after hold.held() has shown that the run is in progress. The limit is 30 seconds
    // because sealing or reading 400 clips may outlast the usual deadline.
    const auto finished = [&] { return QTest::qWaitFor([&] { return !pane->isBusy(); }, 30'000); };
    // Keys go to whatever has the focus, so the field must have it before typing starts. The
    // closing wait for the complete text prevents the next click from overtaking the last
    // keystrokes and sending a shortened password.
    const auto typePassword = [&] {
        clickOn(pane->passwordField());
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->passwordField().hasFocus(); }, deadlineMs));
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), password});
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->passwordField().text() == password; }, deadlineMs));
    };

    {
        // Keeps the transfer waiting in its middle until release(), so the cancel click is sure to
        // meet a running export however fast the machine is. The block ends the hold's life before
        // the next, uninterrupted export starts.
        test::TransferHold hold;
        typePassword();
        clickOn(pane->exportButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, deadlineMs));
        EXPECT_TRUE(pane->passwordField().text().isEmpty()) << "cleared as soon as the export took it";
        EXPECT_FALSE(pane->exportButton().isEnabled());
        clickOn(pane->cancelButton());
        // The disabled cancel button shows that the click has been received. Releasing the hold
        // before that would let the export run to its end ahead of the cancel.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->cancelButton().isEnabled(); }, deadlineMs));
        hold.release();
        ASSERT_TRUE(finished());
    }
    EXPECT_EQ(pane->statusText().toStdString(), "Export cancelled.");
    EXPECT_FALSE(std::filesystem::exists(archive));
    // The archive is called history.tavraarchive, so a name beginning with .history would be a
    // hidden partial file beside it. The archive sits directly in this folder, so a search of one
    // level is enough.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".history")) << entry.path();
    }

    // The password has to be typed again, since the first export emptied the field when it took
    // it.
    typePassword();
    clickOn(pane->exportButton());
    // The click arrives when it arrives: wait for its outcome, not for an idle pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->statusText().startsWith(QStringLiteral("Exported")); }, 30'000))
        << pane->statusText().toStdString();
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the opening bracket is left unchecked.
    EXPECT_EQ(pane->statusText().toStdString().rfind("Exported 400 items (", 0), 0u) << pane->statusText().toStdString();
    ASSERT_TRUE(std::filesystem::exists(archive));

    // The history is emptied so that the import has to bring back all 400 clips; the counts below
    // could not tell imported clips from ones that had stayed.
    ASSERT_TRUE(store->clearHistory(true));
    loaded();
    ASSERT_TRUE(library->headers().empty());

    // The archive's password alert is modal: it is answered from inside its own event loop.
    int answered = 0;
    QTimer answer;
    answer.setInterval(50);
    // Runs every 50 ms, also inside the alert's nested event loop. It does nothing until a visible
    // modal widget that has not been answered holds a focused line edit, because keys sent earlier
    // would land elsewhere.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property("answered").toBool()) {
            return;
        }
        auto* field = modal->findChild<QLineEdit*>();
        if (field == nullptr || !field->hasFocus()) {
            return;
        }
        // The mark is put on the alert itself and before typing, so later ticks leave the same
        // alert alone while it is still closing. A second import opens a new alert without the
        // mark, and that one is answered as well.
        modal->setProperty("answered", true);
        ++answered;
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), password});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    });
    answer.start();
    {
        // Held after the import's first batch of writes has been committed (a batch holds at
        // most 256 clips) and inside the next: the cancel takes back both.
        test::TransferHold hold([](double done) { return done >= 0.7; });
        clickOn(pane->importButton(ImportSource::orvelArchive));
        // A longer limit than usual, since the wait also covers the alert opening, the password
        // being typed key by key and the first batch being written. As 256 of 400 is 0.64, the 0.7
        // mark lies beyond that batch.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 15'000));
        // Shows that clips really were in the store before the cancel. Without this, the zero
        // expected afterwards could also mean that the import had not yet written.
        EXPECT_GT(rows(), 0) << "held while writing";
        clickOn(pane->cancelButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->cancelButton().isEnabled(); }, deadlineMs));
        hold.release();
        ASSERT_TRUE(finished());
    }
    EXPECT_EQ(pane->statusText().toStdString(), "Import cancelled. Nothing new was added.");
    EXPECT_EQ(rows(), 0) << "nothing of the cancelled import is left";

    clickOn(pane->importButton(ImportSource::orvelArchive));
    // One alert per import: the count reaching 2 shows that the second import asked for the
    // password again and did not reuse the one given to the cancelled run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->statusText().startsWith(QStringLiteral("Imported")); }, 30'000))
        << pane->statusText().toStdString();
    answer.stop();
    EXPECT_EQ(pane->statusText().toStdString(), "Imported 400 items.");
    // Waits instead of checking once, because the library's headers may follow the finished write
    // a little later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->headers().size() == clipCount; }, deadlineMs));
}

// Storage's clean-up as a user meets it: the "Clean up" link, its menu, the question (answered
// with the pointer), and figures that already leave out what went. Then About's first button.
TEST_F(SettingsX11Test, StorageCleanUpAsksThenShowsFreshFiguresAndAboutButtonsAct) {
    const double now = clock.now().secondsSinceReferenceDate;
    // Twenty notes 40 days old, that is 3,456,000 seconds and one second more for each further
    // note. They lie well beyond the 30-day limit chosen below, while the note from an hour ago
    // lies well within it.
    for (int i = 0; i < 20; ++i) {
        stored("old note " + std::to_string(i), now - 40 * 86'400.0 - i);
    }
    stored("recent note", now - 3600);
    loaded();
    int whatsNew = 0;
    SettingsContext context(*preferences);
    context.library = library.get();
    context.openWhatsNew = [&] { ++whatsNew; };
    settings = std::make_unique<SettingsWindowController>(std::move(context));
    settings->show("storage");
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowActive(); }, deadlineMs));
    // Looks the pane up anew at each call, because the window may show a different pane object
    // after the clean-up. The final wait uses this lambda and not the reference taken below. Until
    // a storage pane is shown it returns null.
    const auto storagePane = [&] {
        auto* pane = settings->window()->pane()->findChild<StoragePane*>();
        return pane != nullptr ? pane : qobject_cast<StoragePane*>(settings->window()->pane());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return storagePane() != nullptr && storagePane()->isLoaded(); }, deadlineMs));
    StoragePane& pane = *storagePane();
    ASSERT_EQ(pane.stats()->totalClips, 21);

    // The question is modal: its "Remove" button is clicked from inside its own event loop.
    QTimer answer;
    answer.setInterval(50);
    int asked = 0;
    // Filled on the first tick that finds the alert and then kept, so that one and the same check
    // follows the button from tick to tick. It cannot be made earlier, as the button does not
    // exist before the alert.
    std::optional<test::InPlace> removeInPlace;
    QElapsedTimer clicked;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // qobject_cast gives null both when nothing is modal and when the modal widget is of
        // another type, so one test covers both.
        auto* alert = qobject_cast<ThemedAlert*>(QApplication::activeModalWidget());
        if (alert == nullptr || !alert->isVisible()) {
            return;
        }
        if (alert->property("answered").toBool()) {
            // A click that missed would leave the test stuck in the alert's own event loop.
            if (clicked.hasExpired(deadlineMs)) {
                ADD_FAILURE() << "the alert stayed open after its button was clicked";
                // Rejecting ends the alert's event loop and hands control back to the test.
                // ADD_FAILURE has already recorded the failure without stopping anything.
                alert->reject();
            }
            return;
        }
        // Clicked once the alert is on screen with its button at its place, not while it maps.
        const QWidget& remove = *alert->buttons().at(0);
        if (!removeInPlace) {
            removeInPlace.emplace(remove);
        }
        if (!(*removeInPlace)()) {
            return;
        }
        // Set before the click, so the ticks that follow go to the branch above and do not click
        // again. That branch reads the elapsed timer, which is started right after the click.
        alert->setProperty("answered", true);
        ++asked;
        EXPECT_EQ(alert->message().toStdString(), "Remove text not used in the last 30 days?");
        clickAt(remove.mapToGlobal(remove.rect().center()));
        clicked.start();
    });
    answer.start();
    LinkButton* cleanUp = nullptr;
    for (LinkButton* link : pane.findChildren<LinkButton*>()) {
        if (link->text() == QStringLiteral("Clean up")) {
            cleanUp = link;
        }
    }
    ASSERT_NE(cleanUp, nullptr);
    clickOn(*cleanUp);
    QMenu* menu = cleanUp->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitInPlace(*menu, deadlineMs));
    // The entry is taken by position, and the text check that follows makes sure the position
    // still means 30 days before anything is removed.
    QAction* thirty = menu->actions().at(1);
    ASSERT_EQ(thirty->text().toStdString(), "Remove text older than 30 days");
    clickAt(menu->mapToGlobal(menu->actionGeometry(thirty).center()));
    // The pane and its figures are both tested for presence, since either may be missing for a
    // moment while the pane reloads. Of 21 clips the 20 old ones go, which leaves 1.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return asked == 1 && storagePane() && storagePane()->stats() && storagePane()->stats()->totalClips == 1; },
        deadlineMs));
    answer.stop();
    // The figure above comes from the pane; this counts the rows themselves, so the two have to
    // agree.
    EXPECT_EQ(rows(), 1);

    settings->show("about");
    QPushButton* first = nullptr;
    for (QPushButton* button : settings->window()->pane()->findChildren<QPushButton*>()) {
        // The label has the typographic apostrophe U+2019; a plain one would not match. The first
        // button with this text is kept.
        if (first == nullptr && button->text() == QStringLiteral("What\u2019s New")) {
            first = button;
        }
    }
    ASSERT_NE(first, nullptr);
    clickOn(*first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return whatsNew == 1; }, deadlineMs));
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// The Collections and Snippets panes, and the snippet editor they open, with the pointer and keys.
class SettingsPanesX11Test : public test::LibraryTest {
protected:
    // No tray here: the tests open the window through the controller. The snippet controller is
    // built on the snippet service, and the context then takes plain pointers to the library and
    // that controller.
    void SetUp() override {
        test::LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        QCoreApplication::instance()->installEventFilter(&windowKeys);
        snippetService = std::make_unique<SnippetService>(store);
        snippets = std::make_unique<SnippetController>(*snippetService);
        SettingsContext context(*preferences);
        context.library = library.get();
        context.snippets = snippets.get();
        settings = std::make_unique<SettingsWindowController>(std::move(context));
        loaded();
    }
    // The settings controller goes first because its context points to the snippet controller, and
    // both go before the base class takes down the store and the library.
    void TearDown() override {
        settings.reset();
        snippets.reset();
        QCoreApplication::instance()->removeEventFilter(&windowKeys);
        test::LibraryTest::TearDown();
    }
    // Takes any window and not just the settings window, because the snippet editor opens in one
    // of its own. Null is allowed: the editor's window may not exist until it is first opened.
    static bool active(QWidget* window) {
        return window != nullptr && window->isVisible() && window->isActiveWindow() && activeWindow() == window->winId();
    }
    // Uses EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The result is null when the section shows a pane of another type, so callers check it before
    // use.
    template <class Pane> Pane* open(std::string_view section) {
        settings->show(section);
        EXPECT_TRUE(QTest::qWaitFor([&] { return active(settings->window()); }, deadlineMs));
        return qobject_cast<Pane*>(settings->window()->pane());
    }
    // Clicks the widget's centre once it is shown there.
    static void clickOn(QWidget* widget) {
        // In this fixture's tests this member hides the free clickOn of the same name, and it
        // takes a pointer instead of a reference.
        ASSERT_TRUE(waitInPlace(*widget, deadlineMs)) << widget->metaObject()->className();
        clickAt(widget->mapToGlobal(widget->rect().center()));
    }
    static void type(const QString& text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    static void key(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }
    // Keeps the library's order, so comparing the result checks the positions as well as the
    // names.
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
    std::unique_ptr<SnippetService> snippetService;
    std::unique_ptr<SnippetController> snippets;
    std::unique_ptr<SettingsWindowController> settings;
};

TEST_F(SettingsPanesX11Test, CollectionsAreCreatedMovedRenamedAndDeletedWithThePointerAndKeys) {
    auto* pane = open<CollectionsPane>("collections");
    ASSERT_NE(pane, nullptr);
    qsizetype made = 0;
    for (const QString& name : {QStringLiteral("Work"), QStringLiteral("Home")}) {
        clickOn(pane->nameField());
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->nameField()->hasFocus(); }, deadlineMs));
        type(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->nameField()->text() == name; }, deadlineMs))
            << pane->nameField()->text().toStdString();
        clickOn(pane->createButton());
        // The emptied field shows that the create click took the name. Typing the next name before
        // that could add it to the old text.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->nameField()->text().isEmpty(); }, deadlineMs));
        // The new row comes once the write has run, and moves the form: the next click waits for it.
        ++made;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == made; }, deadlineMs));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == 2; }, deadlineMs));
    EXPECT_EQ(collectionNames(), (std::vector<std::string>{"Work", "Home"}));

    // Reads the pane's rows at the moment of the call, so it finds the buttons of the current rows
    // and not of ones since replaced. The symbol name tells the buttons of a row apart; null means
    // that the row has none with that symbol.
    const auto button = [&](int row, std::string_view symbol) -> RowIconButton* {
        for (RowIconButton* found : pane->rows().at(row)->findChildren<RowIconButton*>()) {
            if (found->symbol() == symbol) {
                return found;
            }
        }
        return nullptr;
    };
    // Rows are made anew after each change and laid out once the event loop has turned: clickOn waits for that.
    RowIconButton* up = button(1, "chevron.up");
    ASSERT_NE(up, nullptr);
    clickOn(up);
    // Row 1 was Home. Moving it up puts it before Work, which turns Work, Home into Home, Work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return collectionNames() == std::vector<std::string>{"Home", "Work"}; }, deadlineMs));

    // Row 1 is now Work, the collection to be renamed.
    auto* name = pane->rows().at(1)->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    clickOn(name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, deadlineMs));
    // Selects the old name so that typing replaces it; otherwise the new text would be added to
    // Work. Return then commits the edit, as the wait on the library's names confirms.
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("Office"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return collectionNames() == std::vector<std::string>{"Home", "Office"}; }, deadlineMs));

    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == 2; }, deadlineMs));
    // Row 0 is Home, so Office should be what remains. The library's names and the pane's rows are
    // waited for separately, since the rows are rebuilt after the change.
    RowIconButton* trash = button(0, "trash");
    ASSERT_NE(trash, nullptr);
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
    // Typed without a click first: the editor is expected to open with the focus in its name
    // field, which the check of the saved name confirms.
    type(QStringLiteral("Greeting"));
    // Two Tabs move the focus out of the name field before the text is typed. Had it stayed there,
    // the saved name would not be Greeting alone.
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("Hello there"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snippets->window()->isVisible(); }, deadlineMs));
    // The editor closing and the new item showing in the list are separate events, so each has its
    // own wait before the item is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->items().size() == 1; }, deadlineMs));
    EXPECT_EQ(pane->items().front().name, "Greeting");

    // The row's painted "Edit" and trash, clicked with the pointer.
    SnippetListView* list = pane->list();
    ASSERT_TRUE(waitInPlace(*list->viewport(), deadlineMs));
    // Edit is painted by the list and is no widget of its own, so clickOn cannot be used. The
    // rectangle for row 0 is mapped from the viewport to the screen instead.
    clickAt(list->viewport()->mapToGlobal(list->editRect(0).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return active(snippets->window()); }, deadlineMs));
    EXPECT_EQ(snippets->window()->windowTitle(), QStringLiteral("Edit Snippet"));
    // Comparing ids shows that the editor was opened on the existing snippet and not on a new one
    // that merely looks the same.
    EXPECT_EQ(snippets->window()->editor()->snippet().id, pane->items().front().id);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snippets->window()->isVisible(); }, deadlineMs));

    // The editor's window has just closed, so the list is checked to be in place again before the
    // next pointer click.
    ASSERT_TRUE(waitInPlace(*list->viewport(), deadlineMs));
    clickAt(list->viewport()->mapToGlobal(list->trashRect(0).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->items().empty(); }, deadlineMs));
    // Reads the store directly, to show that the snippet was deleted there and did not just
    // disappear from the list.
    EXPECT_TRUE(store->snippets().value().empty());
    EXPECT_TRUE(pane->showsEmptyText());
}

} // namespace
} // namespace orvel
