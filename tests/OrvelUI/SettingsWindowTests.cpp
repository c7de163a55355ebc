// The settings window offscreen: the section search, the window following its state, the panes
// writing straight into the settings, the trash list over a real library, and the updater.
#include "OrvelServices/LibraryTestSupport.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/LockedPane.h"
#include "OrvelUI/Settings/ScreenshotFolders.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/SettingsSection.h"
#include "OrvelUI/Settings/SettingsSidebar.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/TrashList.h"
#include "OrvelUI/Settings/Updater.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/PopupPicker.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Stepper.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ToggleSwitch.h"

#include <QApplication>
#include <QListView>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::LibraryTest;

std::vector<std::string_view> rawValues(const std::vector<SettingsSection>& sections) {
    std::vector<std::string_view> out;
    for (const SettingsSection section : sections) {
        out.push_back(rawValue(section));
    }
    return out;
}

TEST(SettingsSections, SearchMatchesTitlesThenKeywordsLowerCasedAndTrimmed) {
    struct Case {
        std::string_view query;
        std::vector<std::string_view> listed;
    };
    const std::vector<std::string_view> all = {"general", "history", "privacy",  "paste",    "screenshots",
                                               "locked",  "collections", "snippets", "ai", "storage",
                                               "transfer", "updates", "about"};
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
        EXPECT_EQ(rawValues(visibleSections(c.query)), c.listed) << c.query;
    }
}

TEST(SettingsSections, RawValuesAreExactAndEverySymbolHasADrawing) {
    ASSERT_EQ(allSettingsSections.size(), 13u);
    for (const SettingsSection section : allSettingsSections) {
        EXPECT_EQ(settingsSectionFromRaw(rawValue(section)), section);
        EXPECT_TRUE(Symbols::contains(symbol(section))) << symbol(section);
        EXPECT_FALSE(title(section).empty());
    }
    EXPECT_EQ(settingsSectionFromRaw("About"), std::nullopt);
    EXPECT_EQ(settingsSectionFromRaw(" about"), std::nullopt);
    EXPECT_EQ(settingsSectionFromRaw(""), std::nullopt);
    EXPECT_EQ(title(SettingsSection::transfer), "Import & Export");
    EXPECT_EQ(title(SettingsSection::paste), "Pasting");
}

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
    updater.wantsBeta = [&] { return beta; };
    EXPECT_EQ(updater.allowedChannels(), std::set<std::string>{"beta"});
    beta = false;
    EXPECT_TRUE(updater.allowedChannels().empty());
}

TEST(SettingsScreenshotFolders, NamesAndHomeAbbreviation) {
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Desktop"}, "/home/ann/Desktop"), "your Desktop");
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Shots/"}, "/home/ann/Desktop"), "Shots");
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Pictures/Screenshots", "/home/ann/Pictures"}, "/home/ann/Desktop"),
              "Screenshots and Pictures");
    EXPECT_EQ(ScreenshotFolders::displayName({"/a/One", "/a/Two", "/a/Three"}, {}), "One, Two and Three");
    EXPECT_EQ(ScreenshotFolders::displayName({}, "/home/ann/Desktop"), "your screenshot folder");
    EXPECT_EQ(ScreenshotFolders::displayName({"/home/ann/Pictures/Screenshots", "/home/ann/"}, "/home/ann/Desktop",
                                             "/home/ann"),
              "Screenshots and your home folder");

    EXPECT_EQ(ScreenshotFolders::abbreviated("/home/ann/Shots", "/home/ann"), "~/Shots");
    EXPECT_EQ(ScreenshotFolders::abbreviated("/home/ann", "/home/ann/"), "~");
    EXPECT_EQ(ScreenshotFolders::abbreviated("/home/ann2/Shots", "/home/ann"), "/home/ann2/Shots");
    EXPECT_EQ(ScreenshotFolders::abbreviated("/srv/Shots", "/home/ann"), "/srv/Shots");
    EXPECT_EQ(ScreenshotFolders::abbreviated("/srv/Shots", "/"), "/srv/Shots");
}

TEST(SettingsLockRules, SentenceNamesTheKindAndTheApplication) {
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
        rule.appName = "a stored name that is never shown";
        EXPECT_EQ(lockRuleSentence(rule, name), c.sentence);
    }
}

// ---- The window and its panes over real settings ----

class SettingsWindowTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Appearance::setCurrent(&appearance);
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        loaded();
        controller = std::make_unique<SettingsWindowController>(context());
    }
    void TearDown() override {
        controller.reset();
        Appearance::setCurrent(nullptr);
        LibraryTest::TearDown();
    }
    SettingsContext context() {
        SettingsContext made(*preferences);
        made.library = library.get();
        made.updater = &updater;
        made.dataDirectory = folder.path();
        made.isAccessibilityTrusted = [] { return true; };
        made.isLaunchAtLogin = [this] { return loginItem; };
        made.setLaunchAtLogin = [this](bool on) { loginItem = on && loginAllowed; };
        made.screenshotLocations = [] { return std::vector<std::filesystem::path>{"/home/ann/Pictures/Screenshots"}; };
        made.desktopFolder = [] { return std::filesystem::path("/home/ann/Desktop"); };
        made.chooseFolder = [this](QWidget*) { return chosenFolder; };
        made.appDisplayName = [](const std::string& id) { return id; };
        return made;
    }
    SettingsWindow& window() { return *controller->window(); }
    // The pane shown now, made visible so hidden rows tell.
    QWidget& pane() {
        QCoreApplication::processEvents();
        return *window().pane();
    }
    // The row with that title inside the pane, and its control.
    template <class Control> Control* control(std::string_view title) {
        for (SettingRow* row : pane().findChildren<SettingRow*>()) {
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
    bool shows(std::string_view text) {
        for (const QLabel* label : pane().findChildren<QLabel*>()) {
            if (label->text().toStdString() == text && label->isVisibleTo(&window())) {
                return true;
            }
        }
        return false;
    }
    void choose(PopupPicker* picker, std::string_view text) {
        ASSERT_NE(picker, nullptr);
        const int index = picker->findText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        ASSERT_GE(index, 0) << text;
        picker->setCurrentIndex(index);
    }
    void select(std::string_view section) {
        controller->show(section);
        ASSERT_EQ(rawValue(window().shownSection()), section);
    }

    FixedAppearance appearance{ColorScheme::light};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    Updater updater;
    bool loginItem = false;
    bool loginAllowed = true;
    std::optional<std::filesystem::path> chosenFolder;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, FirstShowMakesTheWindowOnGeneralAndASectionNameSwitchesIt) {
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
    controller->show("About");
    EXPECT_EQ(made->shownSection(), SettingsSection::about) << "raw values are case-sensitive";
    controller->show("nope");
    EXPECT_EQ(made->shownSection(), SettingsSection::about);

    // Closing hides it; the next show brings back the same window as it was.
    controller->state().setSearch("lock");
    made->close();
    controller->show();
    EXPECT_EQ(controller->window(), made);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(controller->state().search(), "lock");
}

TEST_F(SettingsWindowTest, SearchNarrowsTheListAndMovesOnlyAHiddenSelection) {
    controller->show();
    SettingsState& state = controller->state();
    state.setSearch("clipboard");
    EXPECT_EQ(rawValues(window().listedSections()), (std::vector<std::string_view>{"privacy", "paste"}));
    EXPECT_EQ(state.section(), SettingsSection::privacy) << "General was hidden: the first listed is selected";
    QCoreApplication::processEvents();
    EXPECT_EQ(window().shownSection(), SettingsSection::privacy);

    controller->show("paste");
    state.setSearch("clipboard ");
    EXPECT_EQ(state.section(), SettingsSection::paste) << "still listed: it stays";

    QCoreApplication::processEvents();
    state.setSearch("zzz");
    QCoreApplication::processEvents();
    EXPECT_TRUE(window().listedSections().empty());
    EXPECT_EQ(window().shownSection(), SettingsSection::paste) << "the last pane stays";
    EXPECT_EQ(window().sidebar().model()->rowCount(), 0);

    state.setSearch("");
    EXPECT_EQ(window().listedSections().size(), 13u);
    EXPECT_EQ(state.section(), SettingsSection::paste);
    EXPECT_EQ(window().sidebar().currentIndex().row(), 3);

    // Typing into the field writes the state.
    QTest::keyClicks(&window().searchField(), QStringLiteral("Beta"));
    EXPECT_EQ(state.search(), "Beta");
    EXPECT_EQ(state.section(), SettingsSection::updates);
    QCoreApplication::processEvents();
    EXPECT_EQ(window().shownSection(), SettingsSection::updates);
    // Clicking a row selects its section.
    state.setSearch("");
    window().sidebar().setCurrentIndex(window().sidebar().model()->index(1, 0));
    EXPECT_EQ(state.section(), SettingsSection::history);
    EXPECT_EQ(window().shownSection(), SettingsSection::history);
}

TEST_F(SettingsWindowTest, GeneralPaneWritesThroughAndTheLoginSwitchShowsWhatTheSystemHas) {
    select("general");
    choose(control<PopupPicker>("Open the panel"), "Next to the pointer");
    EXPECT_EQ(preferences->panelPosition(), PanelPosition::cursor);
    EXPECT_EQ(*defaults->object("panelPosition")->string(), "cursor");
    choose(control<PopupPicker>("Buttons on items"), "Never (keyboard only)");
    EXPECT_EQ(preferences->rowButtons(), RowButtons::never);
    ToggleSwitch* excerpts = control<ToggleSwitch>("Show more of long text");
    ASSERT_NE(excerpts, nullptr);
    EXPECT_TRUE(excerpts->isChecked());
    excerpts->click();
    EXPECT_FALSE(preferences->showExcerpts());
    EXPECT_EQ(control<ToggleSwitch>("Recent items in the notch"), nullptr) << "no notched screen";

    // A change made elsewhere shows at once.
    preferences->setShowExcerpts(true);
    EXPECT_TRUE(excerpts->isChecked());
    preferences->setPanelPosition(PanelPosition::center);
    EXPECT_EQ(control<PopupPicker>("Open the panel")->currentIndex(), 0);

    ToggleSwitch* login = control<ToggleSwitch>("Launch at login");
    ASSERT_NE(login, nullptr);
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
    stored.maxBytes = 3'221'225'472; // 3 GiB: not a choice
    stored.maxAgeDays.reset();
    preferences->setRetention(stored);
    select("history");
    EXPECT_EQ(control<PopupPicker>("Use at most")->currentIndex(), -1);
    EXPECT_EQ(control<PopupPicker>("Remove items older than")->currentText(), "Never");
    choose(control<PopupPicker>("Use at most"), "2 GB");
    EXPECT_EQ(preferences->retention().maxBytes, 2'147'483'648);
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
        library->trash(std::vector{id});
        clock.advance(1);
    }
    settle();
    select("history");
    TrashList* list = pane().findChild<TrashList*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isLoaded(); }, 5000));
    EXPECT_EQ(list->count(), 12u);
    EXPECT_TRUE(shows("12 in Trash"));
    std::vector<LinkButton*> restores;
    for (LinkButton* found : list->findChildren<LinkButton*>()) {
        if (found->text() == "Restore" && found->isVisibleTo(list)) {
            restores.push_back(found);
        }
    }
    EXPECT_EQ(restores.size(), TrashList::shownCount);

    bool reloaded = false;
    QObject::connect(list, &TrashList::loaded, list, [&] { reloaded = true; });
    restores.front()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, 5000));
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
    EXPECT_EQ(store->trashedCount(), 0);
}

TEST_F(SettingsWindowTest, PrivacySecretsRowComesAndGoesAndTheSwitchesWrite) {
    preferences->setSensitiveExpiryMinutes(30); // not a choice
    select("privacy");
    EXPECT_EQ(control<PopupPicker>("Delete after")->currentIndex(), -1);
    choose(control<PopupPicker>("Delete after"), "1 hour");
    EXPECT_EQ(preferences->sensitiveExpiryMinutes(), 60);
    choose(control<PopupPicker>("When something looks like a secret"), "Don\u2019t save it");
    EXPECT_EQ(preferences->sensitiveHandling(), SensitiveHandling::skip);
    EXPECT_EQ(control<PopupPicker>("Delete after"), nullptr);
    choose(control<PopupPicker>("When something looks like a secret"), "Keep it briefly");
    EXPECT_EQ(control<PopupPicker>("Delete after")->currentText(), "1 hour") << "the minutes were kept";

    control<ToggleSwitch>("Link previews")->click();
    EXPECT_TRUE(preferences->linkPreviews());
    EXPECT_TRUE(shows("No tracking. No analytics. No account."));
    EXPECT_TRUE(shows("Everything you copy is stored only on this computer. Tavra never uploads your history, and "
                      "nobody, including its maker, can see what you copy."));

    // The ignored applications are listed in order and follow the setting.
    preferences->setExcludedBundleIDs({"com.b.app", "com.a.app"});
    QCoreApplication::processEvents();
    std::vector<std::string> listed;
    for (const QLabel* label : pane().findChildren<QLabel*>()) {
        if (label->text().startsWith("com.") && label->isVisibleTo(&window())) {
            listed.push_back(label->text().toStdString());
        }
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"com.a.app", "com.a.app", "com.b.app", "com.b.app"}));
}

TEST_F(SettingsWindowTest, PastingPaneRestoreSwitchAndSeparator) {
    preferences->setRestorePreviousClipboard(true);
    select("paste");
    EXPECT_TRUE(shows("Enabled"));
    ToggleSwitch* restore = control<ToggleSwitch>("Put back what was on the clipboard");
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isChecked());
    restore->click();
    EXPECT_FALSE(preferences->restorePreviousClipboard());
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
    add->click();
    add->click();
    chosenFolder.reset();
    add->click(); // cancelled
    EXPECT_EQ(preferences->extraScreenshotFolders(), (std::vector<std::string>{"/srv/shots", "/srv/shots"}));
    QCoreApplication::processEvents();
    std::vector<RowIconButton*> removes;
    for (RowIconButton* found : pane().findChildren<RowIconButton*>()) {
        if (found->isVisibleTo(&window())) {
            removes.push_back(found);
        }
    }
    ASSERT_EQ(removes.size(), 2u);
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
    std::vector<RowIconButton*> removes;
    for (RowIconButton* found : pane().findChildren<RowIconButton*>()) {
        if (found->isVisibleTo(&window())) {
            removes.push_back(found);
        }
    }
    ASSERT_EQ(removes.size(), 2u);
    removes.front()->click();
    ASSERT_EQ(preferences->lockRules().size(), 1u);
    EXPECT_EQ(preferences->lockRules().front(), notes);
}

TEST_F(SettingsWindowTest, UpdatesPaneWithoutAControllerSaysSoAndStillStoresBeta) {
    select("updates");
    EXPECT_TRUE(shows("Updates aren\u2019t configured in this build."));
    SecondaryButton* check = button<SecondaryButton>("Check Now");
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isEnabled());
    ToggleSwitch* automatic = control<ToggleSwitch>("Check for updates automatically");
    ASSERT_NE(automatic, nullptr);
    automatic->click();
    EXPECT_FALSE(automatic->isChecked()) << "nothing to switch on";
    control<ToggleSwitch>("Get beta updates")->click();
    EXPECT_TRUE(preferences->betaUpdates());
    EXPECT_EQ(*defaults->object("betaUpdates")->boolean(), true);
}

TEST_F(SettingsWindowTest, PanesOfOtherSectionsShowAPlaceholderAndEveryPaneDrawsInBothAppearances) {
    for (const SettingsSection section : allSettingsSections) {
        SCOPED_TRACE(std::string(rawValue(section)));
        select(rawValue(section));
        if (!SettingsPanes::factory(section)) {
            EXPECT_TRUE(shows(SettingsPanes::placeholderText));
        }
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            appearance.setColorScheme(scheme);
            const QImage image = window().grab().toImage();
            ASSERT_EQ(image.size(), QSize(780, 560) * image.devicePixelRatio());
            // The detail column's background at its bottom right corner.
            const QColor corner = image.pixelColor(image.width() - 30, image.height() - 4);
            EXPECT_EQ(corner.rgb(), Theme::windowBackground.resolve(scheme).rgb());
        }
        appearance.setColorScheme(ColorScheme::light);
    }
}

// ---- The shared controls ----

TEST(SettingsControls, StepperStaysInItsBoundsAndTellsOnlyRealChanges) {
    Stepper stepper(1, 10, 3, QStringLiteral("Days"));
    std::vector<int> told;
    QObject::connect(&stepper, &Stepper::valueChanged, [&](int value) { told.push_back(value); });
    EXPECT_EQ(stepper.value(), 1);
    QTest::keyClick(&stepper, Qt::Key_Up);
    QTest::keyClick(&stepper, Qt::Key_Up);
    QTest::keyClick(&stepper, Qt::Key_Up);
    QTest::keyClick(&stepper, Qt::Key_Up);
    EXPECT_EQ(told, (std::vector<int>{4, 7, 10}));
    stepper.showValue(5);
    EXPECT_EQ(told.size(), 3u);
    stepper.resize(stepper.sizeHint());
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(5, Stepper::fieldHeight / 2));
    EXPECT_EQ(stepper.value(), 2);
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(5, Stepper::fieldHeight / 2));
    EXPECT_EQ(stepper.value(), 1);
    EXPECT_EQ(told.back(), 1);
    EXPECT_EQ(stepper.accessibleName(), "Days");
}

TEST(SettingsControls, SwitchAndPickerShowOutsideValuesSilently) {
    ToggleSwitch toggle;
    int flips = 0;
    QObject::connect(&toggle, &QAbstractButton::toggled, [&] { ++flips; });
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
    EXPECT_EQ(bare.findChildren<QLabel*>().size(), 0);
}

} // namespace
} // namespace orvel
