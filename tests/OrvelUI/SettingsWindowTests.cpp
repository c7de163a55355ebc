// The settings window offscreen: the section search, the window following its state, the panes
// writing straight into the settings, the trash list over a real library, and the updater.
#include "OrvelServices/LibraryTestSupport.h"
#include "ModelCheck.h"
#include "OtherDesktopWords.h"

#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/Access/ClipboardAccessGroup.h"
#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelServices/Transfer/TransferService.h"
#include "OrvelUI/Settings/AppListEditor.h"
#include "OrvelUI/Settings/ApplicationPicker.h"
#include "OrvelUI/Settings/ChoiceWords.h"
#include "OrvelUI/Settings/LocalOnlyGroup.h"
#include "OrvelUI/Settings/LockRuleAdder.h"
#include "OrvelUI/Settings/LockedPane.h"
#include "OrvelUI/Settings/ScreenshotFolders.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/SettingsSection.h"
#include "OrvelUI/Settings/SettingsSidebar.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/ShortcutRecorder.h"
#include "OrvelUI/Settings/TrashList.h"
#include "OrvelUI/Settings/Updater.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/PopupPicker.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ThumbnailCache.h"
#include "OrvelUI/Shared/ToggleSwitch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListView>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace orvel {
namespace {

using test::LibraryTest;

// Keeps the order of its input, so comparing the result checks the order of the sections as well
// as which ones are there. Raw names also print readably when an expectation fails, which the enum
// values would not.
std::vector<std::string_view> rawValues(const std::vector<SettingsSection>& sections) {
    std::vector<std::string_view> out;
    for (const SettingsSection section : sections) {
        out.push_back(rawValue(section));
    }
    return out;
}

// Matches come back in the fixed order of the sections, not by how well they match: "key" gives
// general, privacy, ai, the order in which they stand in the full list.
TEST(SettingsSections, SearchMatchesTitlesThenKeywordsLowerCasedAndTrimmed) {
    struct Case {
        std::string_view query;
        std::vector<std::string_view> listed;
    };
    const std::vector<std::string_view> all = {"general", "history", "privacy",  "paste",    "screenshots",
                                               "locked",  "collections", "snippets", "ai", "storage",
                                               "transfer", "updates", "about"};
    // Each row is a query and the exact list it has to give. A blank query counts as no search and
    // lists everything, while a query that matches nothing gives an empty list. "  Beta " checks
    // trimming and case folding together.
    const Case cases[] = {
        {"", all},
        {" \t ", all},
        {"  Beta ", {"updates"}},
        {"clipboard", {"privacy", "paste"}},
        {"paste", {"privacy", "transfer"}}, // neither "Pasting" nor its keywords hold "paste"
        {"key", {"general", "privacy", "ai"}},
        {"SNIPPETS", {"snippets"}},
        {"saved search", {"collections"}},
        {"abbrev", {"snippets"}},
        {"import & export", {"transfer"}},
        {"zzz", {}},
        {"d\u00E9", {}},                         // no accent folding
        {"de", {"privacy", "screenshots", "ai"}},
        {"de\u0301", {}},                        // the decomposed spelling of "dé" is the same text
        {"locked items", {"locked"}},
        {"line\nbreak", {}},                     // only spaces and tabs are trimmed
    };
    for (const Case& c : cases) {
        // The query is printed with a failure because all rows share this one line.
        EXPECT_EQ(rawValues(visibleSections(c.query)), c.listed) << c.query;
    }
}

TEST(SettingsSections, RawValuesAreExactAndEverySymbolHasADrawing) {
    // The count is written out, so a section added or removed has to be entered here, in the full
    // list of the search test above and in the window's search test, which expects 13 as well.
    ASSERT_EQ(allSettingsSections.size(), 13u);
    for (const SettingsSection section : allSettingsSections) {
        // Going to the raw name and back has to give the same section. Two sections sharing one
        // raw name would fail here, as that name can lead back to just one of them.
        EXPECT_EQ(settingsSectionFromRaw(rawValue(section)), section);
        EXPECT_TRUE(Symbols::contains(symbol(section))) << symbol(section);
        EXPECT_FALSE(title(section).empty());
    }
    // The reverse lookup is exact: a capital letter, a leading space or an empty name gives no
    // section. The window depends on this when it is asked to show an unknown name and stays where
    // it is.
    EXPECT_EQ(settingsSectionFromRaw("About"), std::nullopt);
    EXPECT_EQ(settingsSectionFromRaw(" about"), std::nullopt);
    EXPECT_EQ(settingsSectionFromRaw(""), std::nullopt);
    // Titles are what the user reads and may differ from the raw name, as "Pasting" does from
    // "paste". That is why the query "paste" does not list the section whose raw name it is.
    EXPECT_EQ(title(SettingsSection::transfer), "Import & Export");
    EXPECT_EQ(title(SettingsSection::paste), "Pasting");
}

// Does no checking for updates itself. It keeps the automatic flag as a plain value and counts the
// requests, and both fields are public so a test can read what the updater or the pane did to it.
class CountingController final : public UpdateController {
public:
    bool automaticallyChecks() const override { return automatic; }
    void setAutomaticallyChecks(bool on) override { automatic = on; }
    void checkForUpdates() override { ++checks; }
    bool automatic = true;
    int checks = 0;
};

TEST(SettingsUpdater, ConfiguredOnlyWithBothEntriesAndAnExpandedFeed) {
    struct Case {
        Updater::Configuration configuration;
        bool configured;
    };
    // Both entries have to be filled in, and the feed may not hold a "$(" reference at its start
    // or further in, as the row with $(CHANNEL) in the middle shows.
    const Case cases[] = {
        {{"https://example.com/feed.xml", "key"}, true},
        {{"https://example.com/feed.xml", ""}, false},
        {{"", "key"}, false},
        {{"$(FEED_URL)", "key"}, false},
        {{"https://example.com/$(CHANNEL)/feed.xml", "key"}, false},
        {{"https://example.com/feed.xml", "$(KEY)"}, true}, // only the feed is checked for a reference
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Updater::isConfigured(c.configuration), c.configured) << c.configuration.feedURL;
        int made = 0;
        // The factory counts its own calls. It has to run once for a configured updater and not at
        // all for an unconfigured one, so a controller that is made and then thrown away would be
        // noticed too.
        const Updater updater(c.configuration, [&] {
            ++made;
            return std::make_unique<CountingController>();
        });
        EXPECT_EQ(updater.controller() != nullptr, c.configured) << c.configuration.feedURL;
        EXPECT_EQ(made, c.configured ? 1 : 0);
    }
    // A configured build without an update framework (this one) still has no controller.
    EXPECT_EQ(Updater({"https://example.com/feed.xml", "key"}).controller(), nullptr);
}

TEST(SettingsUpdater, BetaChannelFollowsTheFlagAtEachQuestion) {
    Updater updater;
    EXPECT_TRUE(updater.allowedChannels().empty()) << "before the flag is wired";
    bool beta = true;
    // The updater keeps the callback, not its answer. The same object gives {"beta"} while the
    // flag is true and an empty set after it turns false, with nothing wired again in between. An
    // updater without the callback behaves as if the answer were no.
    updater.wantsBeta = [&] { return beta; };
    EXPECT_EQ(updater.allowedChannels(), std::set<std::string>{"beta"});
    beta = false;
    EXPECT_TRUE(updater.allowedChannels().empty());
}

// displayName takes the folders, the desktop folder and optionally the home folder. The desktop
// and the home folder get words of their own, and other folders are named by their last component.
TEST(SettingsScreenshotFolders, NamesAndHomeAbbreviation) {
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Desktop"}, "/home/ann/Desktop"), "your Desktop");
    // A trailing slash does not count: "/home/ann/Shots/" is still named "Shots" and not an empty
    // last component.
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Shots/"}, "/home/ann/Desktop"), "Shots");
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Pictures/Screenshots", "/home/ann/Pictures"}, "/home/ann/Desktop"),
              "Screenshots and Pictures");
    // Names keep the order of the list and are joined by commas, with "and" before the last. With
    // two folders there is just the "and", and with none a general wording is used.
    EXPECT_EQ(ScreenshotFolders::displayName({"/a/One", "/a/Two", "/a/Three"}, {}), "One, Two and Three");
    EXPECT_EQ(ScreenshotFolders::displayName({}, "/home/ann/Desktop"), "your screenshot folder");
    // The home folder is recognised though one path ends in a slash and the other does not. Its
    // last component, "ann", would be a poor name to show.
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Pictures/Screenshots", "/home/ann/"}, "/home/ann/Desktop",
                                             "/home/ann"),
              "Screenshots and your home folder");

    EXPECT_EQ(ScreenshotFolders::abbreviated("/home/ann/Shots", "/home/ann"), "~/Shots");
    EXPECT_EQ(ScreenshotFolders::abbreviated("/home/ann", "/home/ann/"), "~");
    // The home folder is replaced only at a component border. "/home/ann2/Shots" begins with the
    // text "/home/ann" but lies in another folder, so it stays whole.
    EXPECT_EQ(ScreenshotFolders::abbreviated("/home/ann2/Shots", "/home/ann"), "/home/ann2/Shots");
    EXPECT_EQ(ScreenshotFolders::abbreviated("/srv/Shots", "/home/ann"), "/srv/Shots");
    // A home folder of "/" shortens nothing. Taken as a plain prefix it would match every absolute
    // path and turn "/srv/Shots" into "~/srv/Shots".
    EXPECT_EQ(ScreenshotFolders::abbreviated("/srv/Shots", "/"), "/srv/Shots");
}

TEST(SettingsLockRules, SentenceNamesTheKindAndTheApplication) {
    // Knows one application and hands any other identifier back unchanged, which is how a name
    // lookup answers for an application that is not installed.
    const auto name = [](const std::string& id) { return id == "org.gnome.Notes" ? std::string("Notes") : id; };
    struct Case {
        std::optional<ClipKind> kind;
        std::optional<std::string> app;
        std::string_view sentence;
    };
    const Case cases[] = {
        {ClipKind::link, std::nullopt, "Lock links"},
        {std::nullopt, "org.gnome.Notes", "Lock everything from Notes"},
        {ClipKind::code, "org.gnome.Notes", "Lock code from Notes"},
        {ClipKind::screenshot, "gone.app", "Lock screenshots from gone.app"}, // not installed: the identifier
    };
    for (const Case& c : cases) {
        LockRule rule;
        rule.kind = c.kind;
        rule.bundleID = c.app;
        // The rule's own stored name is filled with words that are in no expected sentence, so
        // using it in place of the lookup would fail each row that names an application.
        rule.appName = "a stored name that is never shown";
        EXPECT_EQ(lockRuleSentence(rule, name), c.sentence);
    }
}

// ---- The window and its panes over real settings ----

class SettingsWindowTest : public LibraryTest {
protected:
    // The base fixture is set up first because the folder and the library used below come from it.
    // The controller is made last, since context() hands it raw pointers to the library and the
    // transfer service.
    void SetUp() override {
        LibraryTest::SetUp();
        // The current appearance is a global pointer to a member of this fixture. TearDown sets it
        // back to null, or it would dangle once the fixture is gone.
        Appearance::setCurrent(&appearance);
        // The settings are kept in a subfolder of the fixture's own folder, so writing through the
        // panes does not touch the settings of whoever runs the tests.
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        loaded();
        transfer = std::make_unique<TransferService>(*library);
        controller = std::make_unique<SettingsWindowController>(context());
    }
    void TearDown() override {
        // Taken down in the reverse of the order in SetUp. The controller goes first because its
        // context points at the transfer service, and the transfer service goes before the base
        // teardown because it was built on the library.
        controller.reset();
        transfer.reset();
        Appearance::setCurrent(nullptr);
        LibraryTest::TearDown();
    }
    // Builds a fresh context over the present fixture members. SetUp uses it, and so do tests that
    // make a new controller after replacing the preferences, or build one pane with another
    // updater.
    SettingsContext context() {
        SettingsContext made(*preferences);
        made.library = library.get();
        made.transfer = transfer.get();
        made.updater = &updater;
        made.access = &access;
        made.dataDirectory = folder.path();
        made.canPostKeys = [] { return true; };
        made.isLaunchAtLogin = [this] { return loginItem; };
        // Plays a system that may refuse. With loginAllowed false, turning the item on stores true
        // && false, which is false, and isLaunchAtLogin then reports that. Turning it off works
        // either way.
        made.setLaunchAtLogin = [this](bool on) { loginItem = on && loginAllowed; };
        // One fixed location, from which the screenshots pane makes its sentence "Watches
        // Screenshots."
        made.screenshotLocations = [] { return std::vector<std::filesystem::path>{"/home/ann/Pictures/Screenshots"}; };
        made.desktopFolder = [] { return std::filesystem::path("/home/ann/Desktop"); };
        // The hooks capture the fixture, not the values, so a test can change chosenFolder or
        // chosenApps after the pane is built and the next click sees the change.
        made.chooseFolder = [this](QWidget*) { return chosenFolder; };
        // An application's name is its identifier here, as for one that is not installed. Expected
        // texts therefore read like "Lock everything from org.gnome.Notes".
        made.appDisplayName = [](const std::string& id) { return id; };
        made.chooseApplications = [this](QWidget*, bool several) {
            // Records which kind of picker was asked for: several applications for the lists, a
            // single one for a lock rule.
            askedForSeveral = several;
            return chosenApps;
        };
        return made;
    }
    // There is no window until the first show, so a test has to call select() or show the
    // controller before using this or any helper built on it.
    SettingsWindow& window() { return *controller->window(); }
    // The pane shown now, made visible so hidden rows tell.
    QWidget& pane() {
        // Pending events run first. After a search moves the selection, the state changes at once
        // but the pane may be swapped later, and the helpers must not look into the old one.
        QCoreApplication::processEvents();
        return *window().pane();
    }
    // The row with that title inside the pane, and its control.
    template <class Control> Control* control(std::string_view title) {
        // Gives null when no visible row has that title, and also when its control is of another
        // type, because qobject_cast then yields null. Tests use the null to show that a row is
        // hidden, so a mistyped title would pass such a check.
        for (SettingRow* row : pane().findChildren<SettingRow*>()) {
            // isVisibleTo asks whether the row would be seen if the window were shown. A row
            // hidden by its pane is therefore told apart from one that merely sits in a window not
            // on screen.
            if (row->title().toStdString() == title && row->isVisibleTo(&window())) {
                return qobject_cast<Control*>(row->control());
            }
        }
        return nullptr;
    }
    template <class Button> Button* button(std::string_view text) {
        for (Button* found : pane().findChildren<Button*>()) {
            if (found->text().toStdString() == text && found->isVisibleTo(&window())) {
                return found;
            }
        }
        return nullptr;
    }
    // The row buttons (remove, ...) shown in the pane, in order.
    std::vector<RowIconButton*> shownRowButtons() {
        std::vector<RowIconButton*> shown;
        for (RowIconButton* found : pane().findChildren<RowIconButton*>()) {
            // Hidden buttons are left out so that tests can count the rows a user sees and take
            // the first or last one as a particular line.
            if (found->isVisibleTo(&window())) {
                shown.push_back(found);
            }
        }
        return shown;
    }
    bool shows(std::string_view text) {
        for (const QLabel* label : pane().findChildren<QLabel*>()) {
            // The whole text has to match, not a part of it. Expected strings must carry their
            // full stops and typographic apostrophes exactly as the label does.
            if (label->text().toStdString() == text && label->isVisibleTo(&window())) {
                return true;
            }
        }
        return false;
    }
    void choose(PopupPicker* picker, std::string_view text) {
        // An ASSERT inside a helper leaves only the helper. A missing picker or choice is reported
        // as a failure here, but the test that called it runs on.
        ASSERT_NE(picker, nullptr);
        // The length is passed along because a string_view need not end in a null character.
        const int index = picker->findText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        ASSERT_GE(index, 0) << text;
        // Setting the index sends the same change signal as a user's choice, which is what makes
        // the pane write the setting. Choosing the entry that is already current sends nothing.
        picker->setCurrentIndex(index);
    }
    void select(std::string_view section) {
        controller->show(section);
        // An unknown name leaves the window on its old section, so the result is checked here
        // before a test looks into the wrong pane.
        ASSERT_EQ(rawValue(window().shownSection()), section);
    }

    FixedAppearance appearance{ColorScheme::light};
    // Members are destroyed in reverse order. The preferences refer to the settings store and
    // therefore come after it, and the controller, which uses nearly everything above, is the
    // last.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    Updater updater;
    PasteboardAccessStatus access;
    bool loginItem = false;
    bool loginAllowed = true;
    // Empty means that the user cancelled the folder chooser.
    std::optional<std::filesystem::path> chosenFolder;
    std::vector<std::string> chosenApps; // what the application picker gives
    // Optional, so that a picker that was not opened differs from one opened for a single
    // application, which stores false.
    std::optional<bool> askedForSeveral;
    std::unique_ptr<TransferService> transfer;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, FirstShowMakesTheWindowOnGeneralAndASectionNameSwitchesIt) {
    // Making the controller does not make a window. That waits for the first show, and afterwards
    // the same window is used again.
    EXPECT_EQ(controller->window(), nullptr);
    controller->show();
    SettingsWindow* made = controller->window();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->windowTitle(), "Tavra Settings");
    EXPECT_EQ(made->size(), QSize(780, 560));
    EXPECT_EQ(made->minimumSize(), QSize(700, 480));
    EXPECT_EQ(made->shownSection(), SettingsSection::general);
    EXPECT_EQ(made->sidebar().currentIndex().row(), 0);

    controller->show("about");
    EXPECT_EQ(controller->window(), made) << "one window for the process";
    EXPECT_EQ(made->shownSection(), SettingsSection::about);
    EXPECT_EQ(made->pane()->findChildren<QLabel*>().size() > 0, true);
    // The name is not known in this spelling. The section is already about, so a lookup that fell
    // back to General would show up here.
    controller->show("About");
    EXPECT_EQ(made->shownSection(), SettingsSection::about) << "raw values are case-sensitive";
    controller->show("nope");
    EXPECT_EQ(made->shownSection(), SettingsSection::about);

    // Closing hides it; the next show brings back the same window as it was.
    controller->state().setSearch("lock");
    // Closing only hides the window. The pointer stays good, and the search text is still there
    // because it belongs to the state and not to the visit.
    made->close();
    controller->show();
    EXPECT_EQ(controller->window(), made);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(controller->state().search(), "lock");
}

TEST_F(SettingsWindowTest, SearchNarrowsTheListAndMovesOnlyAHiddenSelection) {
    controller->show();
    test::checkModel(window().sidebar().model());
    SettingsState& state = controller->state();
    state.setSearch("clipboard");
    EXPECT_EQ(rawValues(window().listedSections()), (std::vector<std::string_view>{"privacy", "paste"}));
    // The state is asked before events are processed, and the shown pane after it. The selection
    // moves within setSearch, while the pane is only required to follow once the event loop has
    // run.
    EXPECT_EQ(state.section(), SettingsSection::privacy) << "General was hidden: the first listed is selected";
    QCoreApplication::processEvents();
    EXPECT_EQ(window().shownSection(), SettingsSection::privacy);

    controller->show("paste");
    // The trailing space is trimmed, so the list is again privacy and paste. Paste is the second
    // of the two, so jumping to the first listed section would fail here.
    state.setSearch("clipboard ");
    EXPECT_EQ(state.section(), SettingsSection::paste) << "still listed: it stays";

    QCoreApplication::processEvents();
    // With nothing listed there is no section to move to. The state and the pane both keep paste,
    // which lets the selection return to the same row when the search is cleared.
    state.setSearch("zzz");
    QCoreApplication::processEvents();
    EXPECT_TRUE(window().listedSections().empty());
    EXPECT_EQ(window().shownSection(), SettingsSection::paste) << "the last pane stays";
    EXPECT_EQ(window().sidebar().model()->rowCount(), 0);

    state.setSearch("");
    EXPECT_EQ(window().listedSections().size(), 13u);
    EXPECT_EQ(state.section(), SettingsSection::paste);
    // Back in the full list, paste is the fourth section after general, history and privacy, so
    // its row is 3.
    EXPECT_EQ(window().sidebar().currentIndex().row(), 3);

    // Typing into the field writes the state.
    QTest::keyClicks(&window().searchField(), QStringLiteral("Beta"));
    // The letters arrive one at a time and each is a search of its own, so the selection may move
    // on the way. Once "Beta" is complete, updates is the one section listed, as in the search
    // table at the top.
    EXPECT_EQ(state.search(), "Beta");
    EXPECT_EQ(state.section(), SettingsSection::updates);
    QCoreApplication::processEvents();
    EXPECT_EQ(window().shownSection(), SettingsSection::updates);
    // Clicking a row selects its section.
    state.setSearch("");
    // Row 1 is history only in the full list, which is why the search is cleared first. With
    // "Beta" still in the field there would be just one row.
    window().sidebar().setCurrentIndex(window().sidebar().model()->index(1, 0));
    EXPECT_EQ(state.section(), SettingsSection::history);
    EXPECT_EQ(window().shownSection(), SettingsSection::history);
}

TEST_F(SettingsWindowTest, GeneralPaneWritesThroughAndTheLoginSwitchShowsWhatTheSystemHas) {
    select("general");
    choose(control<PopupPicker>("Open the panel"), "Next to the pointer");
    EXPECT_EQ(preferences->panelPosition(), PanelPosition::cursor);
    // The setting is read back from the store as well, since the stored word "cursor" is what a
    // later start reads. Renaming the enum value must not change it.
    EXPECT_EQ(*defaults->object("panelPosition")->string(), "cursor");
    choose(control<PopupPicker>("Buttons on items"), "Never (keyboard only)");
    EXPECT_EQ(preferences->rowButtons(), RowButtons::never);
    ToggleSwitch* excerpts = control<ToggleSwitch>("Show more of long text");
    ASSERT_NE(excerpts, nullptr);
    EXPECT_TRUE(excerpts->isChecked());
    excerpts->click();
    EXPECT_FALSE(preferences->showExcerpts());
    // No row is found, so the pane leaves the choice out on a machine that has no such screen and
    // does not show it disabled.
    EXPECT_EQ(control<ToggleSwitch>("Recent items in the notch"), nullptr) << "no notched screen";

    // A change made elsewhere shows at once.
    preferences->setShowExcerpts(true);
    // The switch found earlier is used again on purpose: the open pane has to update the control
    // it already has when the preference changes outside it.
    EXPECT_TRUE(excerpts->isChecked());
    preferences->setPanelPosition(PanelPosition::center);
    EXPECT_EQ(control<PopupPicker>("Open the panel")->currentIndex(), 0);

    ToggleSwitch* login = control<ToggleSwitch>("Launch at login");
    ASSERT_NE(login, nullptr);
    // The click turns the switch on, the hook stores true && false, and the pane then shows what
    // isLaunchAtLogin reports. Trusting the click alone would leave the switch on while the system
    // has no login item.
    loginAllowed = false;
    login->click();
    EXPECT_FALSE(login->isChecked()) << "the system refused: the switch springs back";
    loginAllowed = true;
    login->click();
    EXPECT_TRUE(loginItem);
    EXPECT_TRUE(login->isChecked());
}

TEST_F(SettingsWindowTest, HistoryRetentionPickersEditOneLimitInMegabytes) {
    RetentionPolicy stored = RetentionPolicy::defaultPolicy();
    // 3 x 1,073,741,824 bytes. The limit lies between the offered choices, and the picker then has
    // to show no choice at all, index -1, and not the nearest one, which would misstate what is
    // stored.
    stored.maxBytes = 3'221'225'472; // 3 GiB: not a choice
    stored.maxAgeDays.reset();
    preferences->setRetention(stored);
    select("history");
    EXPECT_EQ(control<PopupPicker>("Use at most")->currentIndex(), -1);
    EXPECT_EQ(control<PopupPicker>("Remove items older than")->currentText(), "Never");
    choose(control<PopupPicker>("Use at most"), "2 GB");
    // "2 GB" is counted in powers of two: 2 x 1,073,741,824 = 2,147,483,648 bytes.
    EXPECT_EQ(preferences->retention().maxBytes, 2'147'483'648);
    // Each picker changes one field of the policy and writes the whole policy back. The size
    // chosen just before and the missing age limit must both survive this change of the count.
    choose(control<PopupPicker>("Keep at most"), "No limit");
    EXPECT_EQ(preferences->retention().maxCount, std::nullopt);
    EXPECT_EQ(preferences->retention().maxBytes, 2'147'483'648) << "the other limits stay";
    EXPECT_EQ(preferences->retention().maxAgeDays, std::nullopt);
    choose(control<PopupPicker>("Keep history"), "Until Tavra quits");
    EXPECT_EQ(preferences->historyMode(), HistoryMode::sessionOnly);
    choose(control<PopupPicker>("Empty Trash after"), "7 days");
    EXPECT_EQ(preferences->trashDays(), 7);
}

TEST_F(SettingsWindowTest, TrashListShowsTheNewestEightAndTheWholeCountThenRestoresAndEmpties) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 12; ++i) {
        ids.push_back(stored("trashed clip " + std::to_string(i), 600'000'000 + i));
    }
    loaded();
    for (const std::int64_t id : ids) {
        // Each clip is trashed by itself and the clock moves on in between, so no two share a
        // moment of deletion and "newest first" has one clear meaning.
        library->trash(std::vector{id});
        clock.advance(1);
    }
    settle();
    select("history");
    TrashList* list = pane().findChild<TrashList*>();
    ASSERT_NE(list, nullptr);
    // The list reads the library in the background, so the test runs the event loop until it is
    // loaded, for at most five seconds, before counting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isLoaded(); }, 5000));
    EXPECT_EQ(list->count(), 12u);
    EXPECT_TRUE(shows("12 in Trash"));
    std::vector<LinkButton*> restores;
    for (LinkButton* found : list->findChildren<LinkButton*>()) {
        // Only visible buttons count. The label tells the whole number, 12, while just shownCount
        // rows are offered for restoring.
        if (found->text() == "Restore" && found->isVisibleTo(list)) {
            restores.push_back(found);
        }
    }
    EXPECT_EQ(restores.size(), TrashList::shownCount);

    bool reloaded = false;
    // Connected before the click, so the signal cannot arrive unseen. The flag is set back to
    // false before the second action, or the wait there would end on the first reload.
    QObject::connect(list, &TrashList::loaded, list, [&] { reloaded = true; });
    restores.front()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, 5000));
    // One of the 12 was restored, which leaves 11. The count covers the whole trash and not the
    // rows shown.
    EXPECT_EQ(list->count(), 11u);
    settle();
    EXPECT_EQ(library->headers().size(), 1u) << "restored into the history";

    reloaded = false;
    LinkButton* empty = nullptr;
    for (LinkButton* found : list->findChildren<LinkButton*>()) {
        if (found->text() == "Empty Trash" && found->isVisibleTo(list)) {
            empty = found;
        }
    }
    ASSERT_NE(empty, nullptr);
    empty->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, 5000));
    EXPECT_EQ(list->count(), 0u);
    EXPECT_TRUE(shows(TrashList::emptyText));
    // Asked of the store itself, so the clips must be gone from there and not merely from the list
    // on screen.
    EXPECT_EQ(store->trashedCount(), 0);
}

TEST_F(SettingsWindowTest, PrivacySecretsRowComesAndGoesAndTheSwitchesWrite) {
    // Half an hour is a valid setting but not an offered choice, so the picker shows nothing
    // selected and leaves the stored value alone until the user picks.
    preferences->setSensitiveExpiryMinutes(30); // not a choice
    select("privacy");
    EXPECT_EQ(control<PopupPicker>("Delete after")->currentIndex(), -1);
    choose(control<PopupPicker>("Delete after"), "1 hour");
    EXPECT_EQ(preferences->sensitiveExpiryMinutes(), 60);
    choose(control<PopupPicker>("When something looks like a secret"), "Don\u2019t save it");
    EXPECT_EQ(preferences->sensitiveHandling(), SensitiveHandling::skip);
    // With secrets not saved there is nothing to delete later, so the row disappears. The 60
    // minutes stay stored, and the row shows "1 hour" again when it comes back.
    EXPECT_EQ(control<PopupPicker>("Delete after"), nullptr);
    choose(control<PopupPicker>("When something looks like a secret"), "Keep it briefly");
    EXPECT_EQ(control<PopupPicker>("Delete after")->currentText(), "1 hour") << "the minutes were kept";

    control<ToggleSwitch>("Link previews")->click();
    EXPECT_TRUE(preferences->linkPreviews());
    EXPECT_TRUE(shows("No tracking. No analytics. No account."));
    EXPECT_TRUE(shows("Everything you copy is stored only on this computer. Tavra never uploads your history, and "
                      "nobody, including its maker, can see what you copy."));

    // The ignored applications are listed in order and follow the setting; one not installed shows
    // its identifier once, not again beside itself as its name.
    preferences->setExcludedBundleIDs({"com.b.app", "com.a.app"});
    QCoreApplication::processEvents();
    std::vector<std::string> listed;
    for (const QLabel* label : pane().findChildren<QLabel*>()) {
        // The application's name equals its identifier in this fixture. If the pane drew both,
        // each would be found twice and the list would have four entries in place of two.
        if (label->text().startsWith("com.") && label->isVisibleTo(&window())) {
            listed.push_back(label->text().toStdString());
        }
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"com.a.app", "com.b.app"}));
}

TEST_F(SettingsWindowTest, PastingPaneRestoreSwitchAndSeparator) {
    // Turned on before the pane is made, so that the switch starts checked and a single click has
    // a visible effect.
    preferences->setRestorePreviousClipboard(true);
    select("paste");
    EXPECT_TRUE(shows("Available"));
    ToggleSwitch* restore = control<ToggleSwitch>("Put back what was on the clipboard");
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isChecked());
    restore->click();
    EXPECT_FALSE(preferences->restorePreviousClipboard());
    // The store holds an explicit false. Removing the entry instead would bring back whatever the
    // default is at the next start.
    EXPECT_EQ(*defaults->object("restorePreviousClipboard")->boolean(), false);
    choose(control<PopupPicker>("When pasting several items, add"), "Tab (form fields)");
    EXPECT_EQ(preferences->stackSeparator(), StackSeparator::tab);
}

TEST_F(SettingsWindowTest, ScreenshotsFoldersAddTwiceAndRemoveBoth) {
    select("screenshots");
    EXPECT_TRUE(shows("Watches Screenshots."));
    chosenFolder = "/srv/shots";
    SecondaryButton* add = button<SecondaryButton>("Add Folder\u2026");
    ASSERT_NE(add, nullptr);
    // Two clicks with the same folder store it twice. The third click finds chosenFolder empty,
    // which means cancelled, and adds nothing.
    add->click();
    add->click();
    chosenFolder.reset();
    add->click(); // cancelled
    EXPECT_EQ(preferences->extraScreenshotFolders(), (std::vector<std::string>{"/srv/shots", "/srv/shots"}));
    QCoreApplication::processEvents();
    const std::vector<RowIconButton*> removes = shownRowButtons();
    ASSERT_EQ(removes.size(), 2u);
    // Removing goes by path and not by position: one click on the first of two equal lines takes
    // the list from two entries to none.
    removes.front()->click();
    EXPECT_TRUE(preferences->extraScreenshotFolders().empty());
}

TEST_F(SettingsWindowTest, LockedPaneListsAndRemovesRules) {
    LockRule links;
    links.kind = ClipKind::link;
    LockRule notes;
    notes.bundleID = "org.gnome.Notes";
    preferences->setLockRules({links, notes});
    preferences->setRelockMinutes(10); // not a choice
    select("locked");
    EXPECT_EQ(control<PopupPicker>("Lock again after")->currentIndex(), -1);
    EXPECT_NE(control<ToggleSwitch>("Lock when the computer sleeps or locks"), nullptr);
    EXPECT_TRUE(shows("Lock links"));
    EXPECT_TRUE(shows("Lock everything from org.gnome.Notes"));
    const std::vector<RowIconButton*> removes = shownRowButtons();
    ASSERT_EQ(removes.size(), 2u);
    removes.front()->click();
    // The first button belongs to the first rule, the one for links. What remains has to equal the
    // other rule as a whole, so the removal must not touch its neighbour.
    ASSERT_EQ(preferences->lockRules().size(), 1u);
    EXPECT_EQ(preferences->lockRules().front(), notes);
}

TEST_F(SettingsWindowTest, LockedPaneShowsARuleThatCouldNotBeReadAndTheUserMayRemoveIt) {
    // The kind is a word that no rule knows. The text is kept in a variable because the pane has
    // to show the saved rule letter for letter, and the same string is compared further down.
    const std::string bad = R"({"kind":"hologram"})";
    const std::string stored = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"link"},)" + bad + "]";
    // The controller has to go before the preferences it uses are replaced. The bytes are then
    // written straight to the store, since setLockRules takes only proper rules, and new
    // preferences and a new controller are made over them.
    controller.reset();
    defaults->set("lockRules", Bytes(stored.begin(), stored.end()));
    preferences = std::make_unique<Preferences>(*defaults);
    controller = std::make_unique<SettingsWindowController>(context());
    select("locked");
    EXPECT_TRUE(shows("Lock links"));
    EXPECT_TRUE(shows("A saved rule couldn\u2019t be read and isn\u2019t applied"));
    EXPECT_TRUE(shows(bad));
    // The sentence for an empty list must not appear beside a rule that exists but could not be
    // read.
    EXPECT_FALSE(shows("No rules yet."));
    const std::vector<RowIconButton*> removes = shownRowButtons();
    ASSERT_EQ(removes.size(), 2u);
    // The unreadable rule is listed after the readable one, so its button is the last. Removing it
    // must leave the good rule in place, which the checks below confirm.
    removes.back()->click();
    EXPECT_TRUE(preferences->unreadableLockRules().empty());
    ASSERT_EQ(preferences->lockRules().size(), 1u);
    EXPECT_FALSE(shows(bad));
    EXPECT_TRUE(shows("Lock links"));
}

TEST_F(SettingsWindowTest, UpdatesPaneWithoutAControllerSaysUpdatesComeFromPackagesAndOffersNoControls) {
    // The fixture's updater is made without a configuration and so has no controller, which is the
    // case of an application updated by its package.
    select("updates");
    EXPECT_TRUE(shows(UpdatesPane::packagedTitle));
    EXPECT_TRUE(shows(UpdatesPane::packagedDetail));
    // Nothing in the pane would have an effect: no switch, no button, no promise of quiet installs.
    EXPECT_TRUE(pane().findChildren<ToggleSwitch*>().isEmpty());
    // Searching for the common button class also finds any kind of button the pane might gain
    // later, not just those used today.
    EXPECT_TRUE(pane().findChildren<QAbstractButton*>().isEmpty());
    for (const QLabel* label : pane().findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("restart"))) << label->text().toStdString();
    }
}

TEST_F(SettingsWindowTest, UpdatesPaneWithAControllerDrivesItAndStoresBeta) {
    auto made = std::make_unique<CountingController>();
    CountingController* counting = made.get();
    // The factory moves the controller out, so it can serve a single call. The raw pointer taken
    // before stays good for reading because the updater owns the controller until the end of the
    // test.
    Updater configured({"https://example.com/feed.xml", "key"}, [&] { return std::move(made); });
    ASSERT_EQ(configured.controller(), counting);
    SettingsContext withController = context();
    withController.updater = &configured;
    // The pane is built alone because the window of the fixture uses the fixture's updater. It is
    // declared after the updater it points to and is therefore destroyed before it.
    std::unique_ptr<QWidget> shown(makeUpdatesPane(withController));
    shown->show();
    // Does what control() does, but over this separate pane, which is not inside the settings
    // window and would not be found there.
    const auto row = [&](std::string_view title) -> QWidget* {
        for (SettingRow* found : shown->findChildren<SettingRow*>()) {
            if (found->title().toStdString() == title) {
                return found->control();
            }
        }
        return nullptr;
    };
    auto* automatic = qobject_cast<ToggleSwitch*>(row("Check for updates automatically"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->isChecked());
    automatic->click();
    // The switch writes to the controller and not to the preferences. The beta switch further down
    // does the opposite and stores its state in the preferences.
    EXPECT_FALSE(counting->automatic);
    SecondaryButton* check = nullptr;
    for (SecondaryButton* found : shown->findChildren<SecondaryButton*>()) {
        // Keeps the earlier find when a button has another text, so check stays null only if no
        // button is called "Check Now".
        check = found->text() == QStringLiteral("Check Now") ? found : check;
    }
    ASSERT_NE(check, nullptr);
    check->click();
    EXPECT_EQ(counting->checks, 1);
    auto* beta = qobject_cast<ToggleSwitch*>(row("Get beta updates"));
    ASSERT_NE(beta, nullptr);
    beta->click();
    EXPECT_TRUE(preferences->betaUpdates());
}

// Tests above choose entries by these very words, such as "Never (keyboard only)" and "Tab (form
// fields)". A changed wording has to be changed there too.
TEST(SettingsChoices, Titles) {
    EXPECT_EQ(ChoiceWords::title(RowButtons::hoverAndSelection).toStdString(),
              "On hover and on the selected item");
    EXPECT_EQ(ChoiceWords::title(RowButtons::hover).toStdString(), "On hover only");
    EXPECT_EQ(ChoiceWords::title(RowButtons::never).toStdString(), "Never (keyboard only)");
    EXPECT_EQ(ChoiceWords::title(StackSeparator::none).toStdString(), "Nothing");
    EXPECT_EQ(ChoiceWords::title(StackSeparator::newline).toStdString(), "New line");
    EXPECT_EQ(ChoiceWords::title(StackSeparator::tab).toStdString(), "Tab (form fields)");
    EXPECT_EQ(ChoiceWords::title(StackSeparator::returnKey).toStdString(), "Return");
    EXPECT_EQ(ChoiceWords::title(StackSeparator::comma).toStdString(), "Comma");
}

TEST(SettingsPrivacySummary, ListsOnlyTheConnectionsThisBuildMakes) {
    struct Case {
        LocalOnlyGroup::OwnConnections connections;
        std::vector<std::string> first; // the occasions before link previews and AI
    };
    // Both connections together give one combined sentence and not two: the rules file is then
    // fetched as part of the update check. With neither, the list starts directly with the link
    // previews.
    const Case cases[] = {
        {{}, {}}, // this build: updates come from packages, the rules file needs a key it lacks
        {{.checksForUpdates = false, .fetchesRules = true},
         {"Fetch a small signed file of rules for spotting secrets, once each time it starts."}},
        {{.checksForUpdates = true, .fetchesRules = false}, {"Check for updates."}},
        {{.checksForUpdates = true, .fetchesRules = true},
         {"Check for updates, including a small signed file of rules for spotting secrets."}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = c.first;
        // These two lines close the list in every row, whatever the build connects to. With no
        // connections of its own, the expected list is exactly these two.
        expected.emplace_back("Fetch link previews, if you turn them on below.");
        expected.emplace_back("Run an AI action, if you pick a provider that isn\u2019t on this computer.");
        EXPECT_EQ(LocalOnlyGroup::onlineOccasions(c.connections), expected);
    }
}

TEST_F(SettingsWindowTest, PrivacyPaneNamesNoSystemSettingWhereX11HasNone) {
    select("privacy");
    EXPECT_TRUE(shows("Tavra only goes online to:"));
    // The combined sentence belongs to a build that checks for updates and fetches rules. Showing
    // it here would tell the user about connections that are not made.
    EXPECT_FALSE(shows("Check for updates, including a small signed file of rules for spotting secrets."));
    // X11 has no per-application clipboard permission: the group says so and shows no state row.
    EXPECT_TRUE(shows(ClipboardAccessGroup::unrestrictedFooter));
    EXPECT_FALSE(shows(ClipboardAccessGroup::rowTitle));
    EXPECT_FALSE(shows("Allowed"));
}

// Every text of a pane that a user can read: labels, button titles, tool tips, placeholders.
std::vector<QString> readableTexts(QWidget& root, const QWidget& window) {
    std::vector<QString> texts;
    // Goes through all descendants, however deep, but not the root itself. Hidden widgets are
    // skipped, since the user cannot read them.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window)) {
            continue;
        }
        // Tool tips are taken from every visible widget and are often empty. An empty text holds
        // no words and so does no harm to the check.
        texts.push_back(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts.push_back(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts.push_back(button->text());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            texts.push_back(field->placeholderText());
        }
    }
    return texts;
}

TEST_F(SettingsWindowTest, EveryPaneSpeaksThisDesktopsWords) {
    for (const SettingsSection section : allSettingsSections) {
        select(rawValue(section));
        for (const QString& text : readableTexts(pane(), window())) {
            // Comparing with an empty list, and not just testing for emptiness, makes a failure
            // print the words that were found, next to the section and the full text.
            EXPECT_EQ(test::otherDesktopWords(text), std::vector<std::string>{})
                << rawValue(section) << ": " << text.toStdString();
        }
    }
}

TEST_F(SettingsWindowTest, PanesOfOtherSectionsShowAPlaceholderAndEveryPaneDrawsInBothAppearances) {
    for (const SettingsSection section : allSettingsSections) {
        SCOPED_TRACE(std::string(rawValue(section)));
        select(rawValue(section));
        // A section without a factory has no pane of its own, and the window then has to say so
        // with the placeholder and not stay blank.
        if (!SettingsPanes::factory(section)) {
            EXPECT_TRUE(shows(SettingsPanes::placeholderText));
        }
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // This object was made the current appearance in SetUp, so changing it reaches the
            // open window without building the pane again.
            appearance.setColorScheme(scheme);
            const QImage image = window().grab().toImage();
            // The image is measured in device pixels and the window in logical ones. At a ratio of
            // 2, a window of 780 x 560 gives an image of 1560 x 1120.
            ASSERT_EQ(image.size(), QSize(780, 560) * image.devicePixelRatio());
            // The detail column's background at its bottom right corner.
            const QColor corner = image.pixelColor(image.width() - 30, image.height() - 4);
            EXPECT_EQ(corner.rgb(), Theme::windowBackground.resolve(scheme).rgb());
        }
        // Back to light, so that every section starts from the same appearance and a failure does
        // not depend on the one before.
        appearance.setColorScheme(ColorScheme::light);
    }
}

// ---- The shortcut recorder ----

// The recorder's hooks as a test sees them: whether the global shortcuts are given back now, and
// the chords another client holds.
struct HotKeyProbe {
    bool suspended = false;
    int suspends = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;

    // The hooks capture the probe by pointer, so it has to outlive the recorder that is given
    // them.
    ShortcutRecorder::Hooks hooks() {
        return {
            .suspendHotKeys =
                [this](bool on) {
                    // Each call must change the state. A recorder that stops twice, or starts
                    // while already listening, would send the same value again and fail at this
                    // line, even if the final state looks right.
                    EXPECT_NE(on, suspended) << "given back or taken twice";
                    suspended = on;
                    suspends += on ? 1 : 0;
                },
            .check = [this](const Shortcut& s) -> std::optional<HotKeyError> {
                // The question has a true answer only after our own shortcuts are given back.
                // While they are held, the chord in use now would itself seem to be taken.
                EXPECT_TRUE(suspended) << "asked while our own grabs are held";
                // A chord is its key code and modifiers. The display text plays no part in whether
                // it is taken.
                if (std::ranges::find(taken, std::pair(s.keyCode, s.modifiers)) != taken.end()) {
                    return HotKeyError::taken;
                }
                return std::nullopt;
            },
        };
    }
};

class ShortcutRecorderTest : public LibraryTest {
protected:
    // The window holds the recorder and a plain text field. Both belong to the host through its
    // layout, so the raw pointers kept here are not deleted by the fixture.
    void SetUp() override {
        LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        recorder = new ShortcutRecorder(*preferences, probe.hooks());
        elsewhere = new QLineEdit;
        column->addWidget(recorder);
        column->addWidget(elsewhere);
        host->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The window is destroyed before the check, so a recorder that is still listening has to
        // give the shortcuts back in its destructor. The probe is a member and is still there to
        // notice.
        host.reset();
        EXPECT_FALSE(probe.suspended) << "the global shortcuts were not taken back";
        LibraryTest::TearDown();
    }
    // Keys are sent to the recorder's button, which is what holds the keyboard while it listens.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(&recorder->button(), key, modifiers); }
    // Typing reaches the other field, as it does when nothing is listening.
    bool typingReachesTheField() {
        // Cleared first, so the comparison sees just the two letters typed now and nothing left
        // from an earlier call.
        elsewhere->clear();
        QTest::keyClicks(elsewhere, QStringLiteral("ok"));
        return elsewhere->text() == QStringLiteral("ok");
    }

    HotKeyProbe probe;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<QWidget> host;
    ShortcutRecorder* recorder = nullptr;
    QLineEdit* elsewhere = nullptr;
};

TEST_F(ShortcutRecorderTest, EachKeyPressRecordsIgnoresOrCancels) {
    const Shortcut original = preferences->shortcut();
    using M = Qt::KeyboardModifier;
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Shortcut> stored; // none: the shortcut stays as it was
        bool stillRecording;
        const char* note = "";
    };
    // A modifier alone, a plain letter or Shift with a letter is ignored and the recorder keeps
    // listening. Escape cancels with or without modifiers, so it cannot be recorded. In the row
    // with all four modifiers, Ctrl and Shift give 0x0300 (the 768 stored below) and Alt and Super
    // add 0x1800, together 0x1B00.
    const Case cases[] = {
        {"Ctrl alone", Qt::Key_Control, M::ControlModifier, std::nullopt, true},
        {"Super alone", Qt::Key_Super_L, M::MetaModifier, std::nullopt, true},
        {"Shift+Alt alone", Qt::Key_Alt, M::ShiftModifier | M::AltModifier, std::nullopt, true},
        {"a plain letter", Qt::Key_K, M::NoModifier, std::nullopt, true},
        {"Shift+letter is typing", Qt::Key_K, M::ShiftModifier, std::nullopt, true},
        {"Escape", Qt::Key_Escape, M::NoModifier, std::nullopt, false},
        {"Ctrl+Escape", Qt::Key_Escape, M::ControlModifier, std::nullopt, false},
        {"a chord another client holds", Qt::Key_T, M::ControlModifier | M::AltModifier, std::nullopt, true,
         "Ctrl+Alt+T is taken by another app."},
        {"Ctrl+Shift+K", Qt::Key_K, M::ControlModifier | M::ShiftModifier,
         Shortcut{40, Shortcut::ctrl | Shortcut::shift, "Ctrl+Shift+K"}, false},
        {"Ctrl+Alt+Super+Shift+P", Qt::Key_P, M::ControlModifier | M::AltModifier | M::MetaModifier | M::ShiftModifier,
         Shortcut{35, 0x1B00, "Ctrl+Alt+Super+Shift+P"}, false},
        {"Alt+Space", Qt::Key_Space, M::AltModifier, Shortcut{49, Shortcut::alt, "Alt+Space"}, false},
        {"Super+F5", Qt::Key_F5, M::MetaModifier, Shortcut{96, Shortcut::super, "Super+F5"}, false},
        {"Ctrl+W, the window's own close key", Qt::Key_W, M::ControlModifier,
         Shortcut{13, Shortcut::ctrl, "Ctrl+W"}, false},
    };
    probe.taken.emplace_back(17, Shortcut::ctrl | Shortcut::alt); // Ctrl+Alt+T
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows further up store chords of their own, so each row begins again from the original.
        // Otherwise an ignored key could not be told from one recorded before.
        preferences->setShortcut(original);
        recorder->button().click();
        ASSERT_TRUE(recorder->isRecording());
        EXPECT_EQ(recorder->button().text(), QStringLiteral("Press keys\u2026"));
        EXPECT_TRUE(probe.suspended);
        press(c.key, c.modifiers);
        // Rows without an expected chord fall back to the original, which checks that nothing was
        // written.
        EXPECT_EQ(preferences->shortcut(), c.stored.value_or(original));
        EXPECT_EQ(recorder->isRecording(), c.stillRecording);
        // The global shortcuts are given back exactly as long as the recorder listens. A refused
        // chord leaves both on, so the user can try another at once.
        EXPECT_EQ(probe.suspended, c.stillRecording);
        EXPECT_EQ(recorder->note(), QString::fromUtf8(c.note));
        if (!c.stillRecording) {
            EXPECT_EQ(recorder->button().text(),
                      QString::fromStdString(KeyCodes::displayText(preferences->shortcut().keyCode,
                                                                   preferences->shortcut().modifiers)));
        }
        // Ends the rows that are still listening. For the others it is a second stop, which must
        // do nothing: another call to the hook with the same value would fail in the probe.
        recorder->stopRecording();
    }
    // The stored form is the one the settings file has always held.
    preferences->setShortcut(original);
    recorder->button().click();
    press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    const Bytes stored = *defaults->object("shortcut")->data();
    // Both sides are parsed, so the order of the fields and the spacing may differ while names and
    // values may not.
    EXPECT_EQ(nlohmann::json::parse(stored.begin(), stored.end()),
              nlohmann::json::parse(R"({"keyCode":40,"modifiers":768,"display":"Ctrl+Shift+K"})"));
}

TEST_F(ShortcutRecorderTest, ResetShowsOnlyAwayFromTheDefaultAndRestoresIt) {
    EXPECT_EQ(preferences->shortcut(), Shortcut::defaultShortcut());
    EXPECT_FALSE(recorder->resetButton().isVisibleTo(host.get()));
    EXPECT_EQ(recorder->button().text(), QStringLiteral("Super+Shift+V"));

    recorder->button().click();
    press(Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    // The button appears as soon as the shortcut differs from the default, and goes again when the
    // default returns by reset or by typing it.
    EXPECT_TRUE(recorder->resetButton().isVisibleTo(host.get()));
    // Reset works while listening and does not end it.
    recorder->button().click();
    recorder->resetButton().click();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(preferences->shortcut(), Shortcut::defaultShortcut());
    EXPECT_FALSE(recorder->resetButton().isVisibleTo(host.get()));
    // Typing the default chord by hand gives the very same value.
    press(Qt::Key_V, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(preferences->shortcut(), Shortcut::defaultShortcut());
    EXPECT_FALSE(recorder->resetButton().isVisibleTo(host.get()));
}

// However the listening ends, the keys go where they went before and the global shortcuts are
// taken back, once.
TEST_F(ShortcutRecorderTest, EveryWayOutStopsTheListening) {
    // Each way is a function run by the loop below once the recorder is listening. None of them
    // records a chord, so the shortcut stays at its default throughout.
    const std::pair<const char*, std::function<void()>> waysOut[] = {
        {"Escape", [&] { press(Qt::Key_Escape, Qt::NoModifier); }},
        {"a second click", [&] { recorder->button().click(); }},
        {"a click elsewhere", [&] { QTest::mouseClick(elsewhere, Qt::LeftButton); }},
        {"the window closed", [&] { host->close(); }},
    };
    for (const auto& [what, leave] : waysOut) {
        SCOPED_TRACE(what);
        host->show();
        QCoreApplication::processEvents();
        recorder->button().click();
        ASSERT_TRUE(probe.suspended);
        // The grab is checked before leaving, or the later check that nobody holds the keyboard
        // would pass even if it had never been held.
        ASSERT_EQ(QWidget::keyboardGrabber(), &recorder->button());
        leave();
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_FALSE(probe.suspended);
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the keyboard is still held";
        // One of the ways closes the window. It is shown again so that the chord and the typing
        // below go to a visible window in each round.
        host->show();
        QCoreApplication::processEvents();
        // Nothing listens any more: a chord on the button records nothing.
        press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(preferences->shortcut(), Shortcut::defaultShortcut());
        EXPECT_TRUE(typingReachesTheField());
    }
    // One for each of the four ways. The count covers only giving back, and the probe itself
    // checks that every one was followed by taking back before the next.
    EXPECT_EQ(probe.suspends, 4);

    // A second recorder takes over: the first stops at the click.
    auto* second = new ShortcutRecorder(*preferences, {});
    // This recorder has empty hooks, so it also shows that listening works without any. It belongs
    // to the window once the layout has it.
    host->layout()->addWidget(second);
    QCoreApplication::processEvents();
    recorder->button().click();
    QTest::mouseClick(&second->button(), Qt::LeftButton);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(second->isRecording());
    QTest::keyClick(&second->button(), Qt::Key_Escape);
    EXPECT_TRUE(typingReachesTheField());

    // Torn down while listening (the pane replaced).
    recorder->button().click();
    // Deleting the widget also takes it out of its parent, so the window does not delete it a
    // second time in TearDown. The pointer is cleared because press() would otherwise use it.
    delete recorder;
    recorder = nullptr;
    EXPECT_FALSE(probe.suspended);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(typingReachesTheField());
}

// The identifiers shown by an application list, top to bottom, and its remove buttons.
struct AppListRows {
    std::vector<std::string> identifiers;
    std::vector<RowIconButton*> removes;
};
// Reads the list as it is drawn, so a test can compare what the user sees with what is stored.
// Without a visible editor of that title both lists are empty, the same as for an editor with no
// applications.
AppListRows appListRows(const QWidget& pane, const QString& title) {
    AppListRows rows;
    for (const AppListEditor* editor : pane.findChildren<AppListEditor*>()) {
        // A replaced editor stays hidden until it is deleted.
        if (editor->accessibleName() != title || !editor->isVisibleTo(editor->window())) {
            continue;
        }
        std::vector<std::pair<int, std::string>> lines;
        for (const ThemedLabel* label : editor->findChildren<ThemedLabel*>()) {
            // The name and the identifier are labels of the same class, and the colour is what
            // tells them apart here. Giving the identifier another colour would make every list
            // look empty.
            if (label->colour() == Theme::textTertiary) { // the identifier, beside the name
                lines.emplace_back(label->y(), label->text().toStdString());
            }
        }
        // Sorted by height, because the order in which children are found need not be the order on
        // screen.
        std::ranges::sort(lines);
        for (auto& line : lines) {
            rows.identifiers.push_back(std::move(line.second));
        }
        for (RowIconButton* remove : editor->findChildren<RowIconButton*>()) {
            rows.removes.push_back(remove);
        }
        // The same order as the identifiers, so the first button belongs to the first line.
        std::ranges::sort(rows.removes, {}, [](const QWidget* w) { return w->y(); });
    }
    return rows;
}

TEST_F(SettingsWindowTest, ApplicationListsAddWhatThePickerGivesAndRemoveEachLine) {
    struct Pane {
        std::string_view section;
        QString title;
        // Returns a reference to the set inside the preferences. The lambdas below spell out their
        // return type for this reason: with a plain auto they would return a copy, and the
        // reference would outlive it.
        std::function<const Preferences::IdentifierSet&()> stored;
        std::string_view key;
    };
    const Pane panes[] = {
        {"privacy", QStringLiteral("Ignored apps"), [&]() -> const auto& { return preferences->excludedBundleIDs(); },
         "excludedBundleIDs"},
        {"paste", QStringLiteral("Copy-only apps"), [&]() -> const auto& { return preferences->copyOnlyBundleIDs(); },
         "copyOnlyBundleIDs"},
    };
    // The ignored list is emptied explicitly, as it may start with entries of its own. The
    // copy-only list is expected to be empty from the start.
    preferences->setExcludedBundleIDs({});
    for (const Pane& p : panes) {
        SCOPED_TRACE(std::string(p.section));
        select(p.section);
        AppListRows rows = appListRows(pane(), p.title);
        EXPECT_TRUE(rows.identifiers.empty());
        SecondaryButton* add = button<SecondaryButton>("Add App\u2026");
        ASSERT_NE(add, nullptr) << "an empty list shows only the button";

        // Three at once, one differing only in case from another; shown sorted by identifier.
        chosenApps = {"org.gnome.gedit", "firefox-esr", "org.gnome.Gedit"};
        add->click();
        EXPECT_EQ(askedForSeveral, true);
        // Identifiers are compared by case, so both spellings are kept. Capitals sort before small
        // letters, which puts org.gnome.Gedit ahead of org.gnome.gedit after firefox-esr.
        EXPECT_EQ(p.stored(), (Preferences::IdentifierSet{"firefox-esr", "org.gnome.Gedit", "org.gnome.gedit"}));
        rows = appListRows(pane(), p.title);
        EXPECT_EQ(rows.identifiers, (std::vector<std::string>{"firefox-esr", "org.gnome.Gedit", "org.gnome.gedit"}));

        // Cancelled, or only what is there already: nothing changes.
        for (const std::vector<std::string>& again : {std::vector<std::string>{}, std::vector<std::string>{"firefox-esr"}}) {
            chosenApps = again;
            // Looked up anew on each round, since the editor may have been replaced after a change
            // and the earlier button with it.
            button<SecondaryButton>("Add App\u2026")->click();
            EXPECT_EQ(p.stored().size(), 3u);
        }

        // The rows are read again before every click because a removal replaces the editor, and
        // the buttons found before may be gone. The loop ends when no remove button is left, after
        // three rounds here.
        while (!(rows = appListRows(pane(), p.title)).removes.empty()) {
            rows.removes.front()->click();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(p.stored().empty());
        // The key must still exist with an empty array. A missing key could not be told from a
        // list the user has never touched, and defaults could come back.
        ASSERT_TRUE(defaults->object(p.key));
        EXPECT_EQ(defaults->object(p.key)->array()->size(), 0u) << "the empty set is stored";
    }
}

TEST_F(SettingsWindowTest, LockRuleAdderBuildsAKindOrAnApplicationRuleAndClearsItself) {
    select("locked");
    auto* adder = pane().findChild<LockRuleAdder*>();
    ASSERT_NE(adder, nullptr);
    // A rule needs a kind or an application. With "Anything" from any app it would lock the whole
    // history, so there is nothing to add yet.
    EXPECT_FALSE(adder->addButton().isEnabled());
    EXPECT_EQ(adder->appButton().text(), QStringLiteral("from any app\u2026"));
    QStringList kinds;
    for (int i = 0; i < adder->kindPicker().count(); ++i) {
        kinds << adder->kindPicker().itemText(i);
    }
    // The order matters as well as the words: "Anything" is index 0, the entry the picker returns
    // to after a rule is added.
    EXPECT_EQ(kinds, (QStringList{"Anything", "Text", "Links", "Code", "Images", "Screenshots", "Videos", "Files",
                                  "Emails", "Colors"}));

    choose(&adder->kindPicker(), "Emails");
    EXPECT_TRUE(adder->addButton().isEnabled());
    adder->addButton().click();
    ASSERT_EQ(preferences->lockRules().size(), 1u);
    EXPECT_EQ(preferences->lockRules()[0].kind, ClipKind::email);
    EXPECT_EQ(preferences->lockRules()[0].bundleID, std::nullopt);
    EXPECT_EQ(preferences->lockRules()[0].appName, std::nullopt);
    // Fetched again after each added rule, because the pane may have been built anew and the old
    // pointer with it.
    adder = pane().findChild<LockRuleAdder*>();
    EXPECT_EQ(adder->kindPicker().currentIndex(), 0);
    EXPECT_FALSE(adder->addButton().isEnabled());

    // An application only; then a cancelled picker keeps it.
    chosenApps = {"org.keepassxc.KeePassXC"};
    adder->appButton().click();
    // A rule holds one application, so the picker is opened for a single choice, unlike in the
    // application lists.
    EXPECT_EQ(askedForSeveral, false);
    EXPECT_EQ(adder->appButton().text(), QStringLiteral("from org.keepassxc.KeePassXC"));
    chosenApps = {};
    // The picker gives nothing this time, which means cancelled, and the application chosen before
    // has to stay.
    adder->appButton().click();
    EXPECT_EQ(adder->bundleID(), "org.keepassxc.KeePassXC");
    adder->addButton().click();
    ASSERT_EQ(preferences->lockRules().size(), 2u);
    // "Anything" is stored as no kind at all and not as a kind of its own, which is what makes the
    // sentence read "everything from".
    EXPECT_EQ(preferences->lockRules()[1].kind, std::nullopt);
    EXPECT_EQ(preferences->lockRules()[1].bundleID, "org.keepassxc.KeePassXC");
    EXPECT_TRUE(shows("Lock everything from org.keepassxc.KeePassXC"));

    // Both, twice: two rules with their own ids.
    for (int i = 0; i < 2; ++i) {
        adder = pane().findChild<LockRuleAdder*>();
        chosenApps = {"org.gnome.Notes"};
        adder->appButton().click();
        choose(&adder->kindPicker(), "Images");
        // The same kind and application are added in both rounds. The second is not dropped as a
        // duplicate, so there are 1 + 1 + 2 = 4 rules, and the last two differ by id alone.
        adder->addButton().click();
    }
    ASSERT_EQ(preferences->lockRules().size(), 4u);
    EXPECT_EQ(preferences->lockRules()[2].kind, ClipKind::image);
    EXPECT_EQ(preferences->lockRules()[2].bundleID, "org.gnome.Notes");
    EXPECT_NE(preferences->lockRules()[2].id, preferences->lockRules()[3].id);
    EXPECT_EQ(pane().findChild<LockRuleAdder*>()->appButton().text(), QStringLiteral("from any app\u2026"));
}

// ---- The application picker over desktop entries of its own ----

class ApplicationPickerTest : public LibraryTest {
protected:
    // Six entries, of which four can be chosen: handler is marked NoDisplay and gone is marked
    // Hidden. The one in the subfolder gets its identifier from the path, with a dash for the
    // slash: kde4/okular.desktop becomes kde4-okular.
    void SetUp() override {
        LibraryTest::SetUp();
        apps = folder.path() / "applications";
        std::filesystem::create_directories(apps / "kde4");
        entry(apps / "org.gnome.gedit.desktop", "Name=Text Editor\nExec=gedit %U\nIcon=accessories-text-editor\n");
        entry(apps / "firefox-esr.desktop", "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
        entry(apps / "kde4" / "okular.desktop", "Name=Okular\nExec=okular\nStartupWMClass=okular\n");
        entry(apps / "handler.desktop", "Name=URL Handler\nExec=handler\nNoDisplay=true\n");
        entry(apps / "gone.desktop", "Name=Gone\nHidden=true\n");
        entry(apps / "keepassxc.desktop", "Name=KeePassXC\nExec=\"/opt/KeePassXC/keepassxc\" %f\nStartupWMClass=KeePassXC\n");
        icons = std::make_unique<ThumbnailCache>(std::vector{apps});
    }
    static void entry(const std::filesystem::path& file, const std::string& body) {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before anything reads it.
        std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << body;
    }
    // Shows the dialog without running a loop of its own and waits until the entries are read, so
    // the caller gets a filled list. The file chooser reads chosenFile at each click, and a test
    // can change it while the dialog is open.
    std::unique_ptr<ApplicationPicker> picker(bool several) {
        auto made = std::make_unique<ApplicationPicker>(ApplicationPicker::Options{
            .multiple = several,
            .folders = {apps},
            .icons = icons.get(),
            .chooseFile = [this](QWidget*) { return chosenFile; },
        });
        made->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return made->isLoaded(); }, 5000));
        return made;
    }
    static QStringList shown(ApplicationPicker& p) {
        QStringList names;
        for (int row = 0; row < p.list().model()->rowCount(); ++row) {
            names << p.list().model()->index(row, 0).data().toString();
        }
        return names;
    }
    static void pick(ApplicationPicker& p, const QStringList& names) {
        // The old selection is cleared once, and each match is then added to it. Selecting with a
        // flag that replaces would leave only the last name chosen.
        p.list().selectionModel()->clear();
        for (int row = 0; row < p.list().model()->rowCount(); ++row) {
            const QModelIndex index = p.list().model()->index(row, 0);
            if (names.contains(index.data().toString())) {
                p.list().selectionModel()->select(index, QItemSelectionModel::Select);
            }
        }
    }

    std::filesystem::path apps;
    std::unique_ptr<ThumbnailCache> icons;
    std::optional<std::filesystem::path> chosenFile;
};

TEST_F(ApplicationPickerTest, ListsVisibleEntriesByNameSearchesAndGivesTheirIds) {
    auto p = picker(true);
    EXPECT_EQ(shown(*p), (QStringList{"Firefox ESR", "KeePassXC", "Okular", "Text Editor"}));
    // The spaces around the word are trimmed. No name holds "gnome", but the identifier
    // org.gnome.gedit does.
    p->search().setText(QStringLiteral("  gnome "));
    EXPECT_EQ(shown(*p), QStringList{"Text Editor"}) << "the identifier is searched as well";
    p->search().setText(QStringLiteral("O"));
    // Matching ignores case: "Firefox ESR" and "Text Editor" have a small o, and "KeePassXC" has
    // none in its name or its identifier.
    EXPECT_EQ(shown(*p), (QStringList{"Firefox ESR", "Okular", "Text Editor"}));
    p->search().clear();

    pick(*p, {"Text Editor", "Okular"});
    ASSERT_TRUE(p->addButton().isEnabled());
    p->addButton().click();
    EXPECT_EQ(p->result(), QDialog::Accepted);
    // The answer is given in the order of the list, Okular before Text Editor, and not in the
    // order in which the names were passed to pick().
    EXPECT_EQ(p->chosen(), (std::vector<std::string>{"kde4-okular", "org.gnome.gedit"}));

    // From the keyboard alone: the first match is ready, Down moves on, Return chooses.
    auto keys = picker(false);
    // All four entries match "e", Okular through its identifier kde4-okular. Firefox ESR is ready
    // as the first, Down moves to KeePassXC, and Return gives its identifier. The focus stays in
    // the search field throughout.
    QTest::keyClicks(&keys->search(), QStringLiteral("e"));
    QTest::keyClick(&keys->search(), Qt::Key_Down);
    QTest::keyClick(&keys->search(), Qt::Key_Return);
    EXPECT_EQ(keys->result(), QDialog::Accepted);
    EXPECT_EQ(keys->chosen(), std::vector<std::string>{"keepassxc"});
}

TEST_F(ApplicationPickerTest, IconsAreMadeOnlyForRowsBeingDrawn) {
    for (int i = 0; i < 200; ++i) {
        // Counting from 1000 gives every name four digits, so sorting the names as text is also
        // sorting them by number.
        entry(apps / ("many" + std::to_string(i) + ".desktop"),
              "Name=Many " + std::to_string(1000 + i) + "\nIcon=accessories-text-editor\n");
    }
    auto p = picker(false);
    ASSERT_GT(p->list().model()->rowCount(), 200);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->model().iconCount() > 0; }, 5000));
    // Some extra time after the first icon, so that icons asked for by rows out of sight would
    // have arrived before the count is checked.
    QTest::qWait(50);
    EXPECT_LT(p->model().iconCount(), 60u) << "rows out of sight got icons";
    p->list().scrollToBottom();
    // The bottom rows have not been drawn before, so their icons are still to be made and the
    // count has to grow past this value.
    const std::size_t before = p->model().iconCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->model().iconCount() > before; }, 5000));
}

// "Choose File…" gives the identifier the window matching gives that application's windows.
TEST_F(ApplicationPickerTest, AChosenFileGivesTheIdentifierItsWindowsAreKnownBy) {
    // Lies outside the folder given to the index and the picker, so the entries in it are not
    // known by a path below that folder.
    const std::filesystem::path elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    entry(elsewhere / "tool.desktop", "Name=Tool\nExec=tool\nStartupWMClass=ToolWindow\n");
    entry(elsewhere / "plain.desktop", "Name=Plain\nExec=plain\n");
    std::ofstream(elsewhere / "notes.txt") << "not an application";
    const auto program = [&](const std::string& name) {
        const auto path = elsewhere / name;
        std::ofstream(path) << "#!/bin/sh\n";
        // The permission to run is what makes this file a program. notes.txt has none and gives no
        // identifier. Neither script is started by the test.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    struct Case {
        std::filesystem::path file;
        std::optional<std::string> identifier;
        // The WM_CLASS instance and class of that application's windows.
        std::string_view instance;
        std::string_view windowClass;
    };
    // An entry inside the known folder goes by its path. One outside goes by its StartupWMClass,
    // or by its file name if it has none. A program goes by the entry whose Exec names it, or else
    // by its own name with a capital first letter: xterm-like gives Xterm-like.
    const Case cases[] = {
        {apps / "kde4" / "okular.desktop", "kde4-okular", "okular", "okular"},
        {apps / "org.gnome.gedit.desktop", "org.gnome.gedit", "gedit", "org.gnome.gedit"},
        {elsewhere / "tool.desktop", "ToolWindow", "tool", "ToolWindow"},
        {elsewhere / "plain.desktop", "plain", "", ""},
        {program("gedit"), "org.gnome.gedit", "", ""},   // the entry that starts it
        {program("xterm-like"), "Xterm-like", "xterm-like", "Xterm-like"},
        {elsewhere / "notes.txt", std::nullopt, "", ""},
        {elsewhere / "missing", std::nullopt, "", ""},
    };
    DesktopEntryIndex index({apps});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(index.identifierOfFile(c.file), c.identifier);
        // Rows without a window class check the identifier of the file alone.
        if (!c.windowClass.empty()) {
            const auto matched = index.match(c.instance, c.windowClass);
            // An application that no entry matches is known by its window class. For tool.desktop
            // the index finds no entry, so "ToolWindow" is used, and this is also what choosing
            // the file gives. Otherwise an ignored application would not be recognised when
            // something is copied from it.
            const std::string known = matched ? matched->id : std::string(c.windowClass);
            EXPECT_EQ(known, c.identifier) << "the capture's source names it otherwise";
        }
    }

    auto p = picker(true);
    chosenFile = elsewhere / "notes.txt";
    p->fileButton().click();
    // A file that is no application leaves the dialog open with a note, so the user can choose
    // another. Cancelling the file chooser leaves it open too.
    EXPECT_EQ(p->note(), QString::fromUtf8(ApplicationPicker::notAnApplication));
    EXPECT_TRUE(p->isVisible());
    chosenFile = std::nullopt; // cancelled
    p->fileButton().click();
    EXPECT_TRUE(p->isVisible());
    pick(*p, {"Okular"});
    chosenFile = elsewhere / "tool.desktop";
    p->fileButton().click();
    EXPECT_EQ(p->result(), QDialog::Accepted);
    // A chosen file accepts the dialog at once. What was already selected in the list is kept and
    // comes first, followed by the identifier of the file.
    EXPECT_EQ(p->chosen(), (std::vector<std::string>{"kde4-okular", "ToolWindow"}));
}

// ---- The shared controls ----

TEST(SettingsControls, SwitchAndPickerShowOutsideValuesSilently) {
    ToggleSwitch toggle;
    int flips = 0;
    QObject::connect(&toggle, &QAbstractButton::toggled, [&] { ++flips; });
    // showState changes what is seen without sending toggled. A pane can thus follow a preference
    // changed elsewhere without writing the value back.
    toggle.showState(true);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(flips, 0);
    toggle.click();
    EXPECT_EQ(flips, 1);
    EXPECT_EQ(toggle.size(), QSize(ToggleSwitch::trackWidth, ToggleSwitch::trackHeight));

    PopupPicker picker(200);
    picker.addItems({"One", "Two"});
    int chosen = 0;
    QObject::connect(&picker, &QComboBox::currentIndexChanged, [&] { ++chosen; });
    // The same for the picker: showing an index, or none with -1, is not a choice and must not
    // reach the setting. This is how a stored value that is not on offer can be shown and still be
    // kept.
    picker.showIndex(-1);
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(picker.width(), 200);
}

TEST(SettingsBlocks, GroupTitleIsShownInUpperCase) {
    SettingsGroup titled(QStringLiteral("Panel"), std::nullopt);
    EXPECT_EQ(titled.shownTitle(), "PANEL");
    SettingsGroup bare(std::nullopt, std::nullopt);
    EXPECT_EQ(bare.shownTitle(), "");
    // Without a title and a footer the group makes no labels at all, so no empty line takes up
    // room above its rows.
    EXPECT_EQ(bare.findChildren<QLabel*>().size(), 0);
}

} // namespace
} // namespace orvel
