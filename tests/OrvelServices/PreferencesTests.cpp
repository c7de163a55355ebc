/*
 * Checks how Preferences reads, keeps and writes settings on top of UserDefaults, a key-value
 * store in a file. Each test gets its own configuration folder, puts raw values in the store or
 * the file, builds a Preferences over it and compares what that returns. The common rule is that a
 * value of the wrong type or range reads as the default and stays stored until the setting is
 * assigned. Lock rules that can't be read are kept and written back beside the good ones, and the
 * list of ignored apps is extended once. Relaunching rebuilds only the store, so a Preferences
 * made earlier must not be used afterwards.
 */
#include "OrvelServices/Preferences/Preferences.h"

#include "OrvelCapture/DefaultExcludedApps.h"
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Setting = Preferences::Setting;

// Gives bytes, which DefaultsValue stores as data. The same text passed as a string would be
// stored as a string, and the settings kept as JSON refuse that form.
Bytes jsonData(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Reads a stored data value as JSON, so that tests compare content and not the order of keys or
// the spacing. A missing value or one of another type becomes the JSON string "not data", which
// makes the comparison fail with a readable message instead of following a null pointer. Data that
// is no valid JSON throws from parse.
Json dataJson(const std::optional<DefaultsValue>& value) {
    if (!value || value->data() == nullptr) {
        return Json("not data");
    }
    return Json::parse(value->data()->begin(), value->data()->end());
}

// A private XDG_CONFIG_HOME and the standard domain in it.
class PreferencesTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place with a unique suffix, so it needs a writable string
        // and not a temporary path.
        std::string pattern = (fs::temp_directory_path() / "tavra-preferences-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The order matters: UserDefaults takes its file's place from this variable, so the
        // variable must be set before the store is built.
        env_.emplace("XDG_CONFIG_HOME", root_.string());
        defaults_.emplace();
    }
    void TearDown() override {
        // Undone in reverse: the store goes while its folder is still the configured one, then the
        // variable is put back, then the folder is deleted.
        defaults_.reset();
        env_.reset();
        std::error_code ignored;
        // With an error code the call does not throw, so a failed clean-up leaves a folder behind
        // but does not fail the test.
        fs::remove_all(root_, ignored);
    }

    UserDefaults& defaults() { return *defaults_; }
    // Starts over from the file, as a new launch does.
    void relaunch() { defaults_.emplace(); }

    fs::path root_;
    // Both are optional so that SetUp can build them once the folder exists and TearDown can
    // destroy them in a fixed order.
    std::optional<test::ScopedEnv> env_;
    std::optional<UserDefaults> defaults_;
};

// Records the signals of one Preferences.
struct Notifications {
    // The connected lambdas hold this object's address, so it must not be copied or moved while
    // connected, and the Preferences must not signal once it is gone. The order of events is the
    // order in which the signals came.
    explicit Notifications(Preferences& preferences) {
        QObject::connect(&preferences, &Preferences::aboutToChange,
                         [this](Setting setting) { events.push_back("will " + key(setting)); });
        QObject::connect(&preferences, &Preferences::changed,
                         [this](Setting setting) { events.push_back("did " + key(setting)); });
    }
    static std::string key(Setting setting) { return std::string(Preferences::key(setting)); }
    std::vector<std::string> events;
};

// These are the values a new user starts with. Changing a default changes the behaviour for
// everyone who never touched that setting, since nothing is stored for them.
TEST_F(PreferencesTest, EmptyDomainGivesEveryDefaultAndStaysEmpty) {
    const Preferences p(defaults());
    EXPECT_EQ(p.historyMode(), HistoryMode::persistent);
    EXPECT_EQ(p.retention(), RetentionPolicy::defaultPolicy());
    EXPECT_EQ(p.trashDays(), 30);
    EXPECT_EQ(p.panelPosition(), PanelPosition::center);
    EXPECT_TRUE(p.hideFromScreenSharing());
    EXPECT_EQ(p.shortcut(), Shortcut::defaultShortcut());
    EXPECT_EQ(p.rowButtons(), RowButtons::hoverAndSelection);
    EXPECT_TRUE(p.showExcerpts());
    EXPECT_TRUE(p.notchShelf());
    // The default list names KeePassXC in two forms, an application ID and a plain lowercase name,
    // and both have to be there.
    EXPECT_EQ(p.excludedBundleIDs(), defaultExcludedBundleIDs());
    EXPECT_TRUE(p.excludedBundleIDs().contains("org.keepassxc.KeePassXC"));
    EXPECT_TRUE(p.excludedBundleIDs().contains("keepassxc"));
    EXPECT_EQ(p.sensitiveHandling(), SensitiveHandling::expire);
    EXPECT_EQ(p.sensitiveExpiryMinutes(), 10);
    EXPECT_FALSE(p.linkPreviews());
    EXPECT_TRUE(p.useChromeSourceInfo());
    EXPECT_TRUE(p.copyOnlyBundleIDs().empty());
    EXPECT_FALSE(p.restorePreviousClipboard());
    EXPECT_FALSE(p.captureWhenPasteboardAsks());
    EXPECT_EQ(p.stackSeparator(), StackSeparator::newline);
    EXPECT_TRUE(p.watchScreenshots());
    EXPECT_TRUE(p.extraScreenshotFolders().empty());
    EXPECT_FALSE(p.desktopCleanup());
    EXPECT_TRUE(p.ocr());
    EXPECT_EQ(p.relockMinutes(), 5);
    EXPECT_TRUE(p.relockOnSleep());
    EXPECT_TRUE(p.lockRules().empty());
    EXPECT_FALSE(p.mcpEnabled());
    EXPECT_FALSE(p.betaUpdates());
    EXPECT_FALSE(p.onboardingCompleted());
    EXPECT_EQ(p.lastSeenVersion(), std::nullopt);

    // Building and reading must not write, not even the mark for the added password managers. The
    // settings file appears only with the first assignment.
    EXPECT_TRUE(defaults().keys().empty());
    EXPECT_FALSE(fs::exists(defaults().filePath()));
}

TEST_F(PreferencesTest, KeysAreThePropertyNames) {
    std::vector<std::string_view> keys;
    for (const Setting setting : Preferences::allSettings()) {
        keys.push_back(Preferences::key(setting));
    }
    // The keys are the names in the settings file, so renaming one would make stored values
    // unreachable. The comparison covers the order too, so a new setting has to be entered at its
    // place in allSettings().
    const std::vector<std::string_view> expected{"historyMode",
                                                 "retention",
                                                 "trashDays",
                                                 "panelPosition",
                                                 "hideFromScreenSharing",
                                                 "shortcut",
                                                 "rowButtons",
                                                 "showExcerpts",
                                                 "notchShelf",
                                                 "excludedBundleIDs",
                                                 "sensitiveHandling",
                                                 "sensitiveExpiryMinutes",
                                                 "linkPreviews",
                                                 "useChromeSourceInfo",
                                                 "copyOnlyBundleIDs",
                                                 "restorePreviousClipboard",
                                                 "captureWhenPasteboardAsks",
                                                 "stackSeparator",
                                                 "watchScreenshots",
                                                 "extraScreenshotFolders",
                                                 "desktopCleanup",
                                                 "ocr",
                                                 "relockMinutes",
                                                 "relockOnSleep",
                                                 "lockRules",
                                                 "mcpEnabled",
                                                 "betaUpdates",
                                                 "onboardingCompleted",
                                                 "lastSeenVersion"};
    EXPECT_EQ(keys, expected);
}

TEST_F(PreferencesTest, ChoicesNeedTheExactRawValue) {
    struct Case {
        std::optional<DefaultsValue> historyMode;
        HistoryMode expectedMode;
        std::optional<DefaultsValue> stackSeparator;
        StackSeparator expectedSeparator;
    };
    // Only a string with the exact spelling counts. "sessiononly" differs in case, "pipe" is no
    // known separator, 1 and 0 are numbers, and the last mode is JSON text stored as data. All of
    // these give the default.
    const Case cases[] = {
        {DefaultsValue("sessionOnly"), HistoryMode::sessionOnly, DefaultsValue("none"), StackSeparator::none},
        {DefaultsValue("sessiononly"), HistoryMode::persistent, DefaultsValue("pipe"),
         StackSeparator::newline},
        {DefaultsValue(1), HistoryMode::persistent, std::nullopt, StackSeparator::newline},
        {DefaultsValue(jsonData("\"sessionOnly\"")), HistoryMode::persistent, DefaultsValue(0),
         StackSeparator::newline},
    };
    for (const Case& c : cases) {
        if (c.historyMode) {
            defaults().set("historyMode", *c.historyMode);
        }
        // A row without a separator removes the key. Otherwise the "pipe" of the row before would
        // still be stored and the missing value would not be tested.
        c.stackSeparator ? defaults().set("stackSeparator", *c.stackSeparator)
                         : defaults().remove("stackSeparator");
        const Preferences p(defaults());
        EXPECT_EQ(p.historyMode(), c.expectedMode);
        EXPECT_EQ(p.stackSeparator(), c.expectedSeparator);
    }
}

TEST_F(PreferencesTest, BooleansAndIntegersTakeOnlyExactNumbers) {
    struct Case {
        DefaultsValue stored;
        bool ocr;               // default true
        std::int64_t trashDays; // default 30
    };
    // Each value is stored under both keys. A double counts as an integer only if it is whole, so
    // 7.0 reads as 7 and 7.5 falls back to 30. 1e300 and -9.3e18 lie outside the 64-bit range,
    // which ends near -9.22e18, and fall back too. -1 is taken as it is, because reading checks
    // the type and not the sense of the number.
    const Case cases[] = {
        {DefaultsValue(false), false, 30},
        {DefaultsValue(0), false, 0},
        {DefaultsValue(1), true, 1},
        {DefaultsValue(0.0), false, 0},
        {DefaultsValue(7), true, 7},
        {DefaultsValue(7.0), true, 7},
        {DefaultsValue(7.5), true, 30},
        {DefaultsValue("7"), true, 30},
        {DefaultsValue(-1), true, -1},
        {DefaultsValue(1e300), true, 30},
        {DefaultsValue(-9.3e18), true, 30},
        {DefaultsValue(std::numeric_limits<std::int64_t>::max()), true,
         std::numeric_limits<std::int64_t>::max()},
        {DefaultsValue(DefaultsValue::Array{DefaultsValue(1)}), true, 30},
    };
    for (const Case& c : cases) {
        defaults().set("ocr", c.stored);
        defaults().set("trashDays", c.stored);
        const Preferences p(defaults());
        EXPECT_EQ(p.ocr(), c.ocr) << Preferences::key(Setting::ocr) << " " << c.trashDays;
        EXPECT_EQ(p.trashDays(), c.trashDays);
    }
}

TEST_F(PreferencesTest, NumbersBeyondTheFileFormAreDefaults) {
    // Nothing has been saved yet, so the folder for the file does not exist and the stream could
    // not create it.
    fs::create_directories(defaults().filePath().parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the relaunch reads it. The first number is one less than 2 to the 64th and too large
    // for a signed 64-bit integer, the second is beyond a double, and the third has 30 digits.
    std::ofstream(defaults().filePath())
        << R"({"trashDays": 18446744073709551615, "relockMinutes": 1e400, "sensitiveExpiryMinutes": 123456789012345678901234567890})";
    // The store from SetUp was built before the file existed, so a new one has to read it.
    relaunch();
    const Preferences p(defaults());
    EXPECT_EQ(p.trashDays(), 30);
    EXPECT_EQ(p.relockMinutes(), 5);
    EXPECT_EQ(p.sensitiveExpiryMinutes(), 10);
}

// Settings files written before the modifier bits got their Linux names hold the same numbers:
// each shortcut reads back as the keys it was recorded with.
TEST_F(PreferencesTest, AnOldSettingsFileKeepsItsShortcut) {
    struct Case {
        std::string_view stored; // the shortcut's JSON as the earlier version wrote it
        KeyCodes::Modifiers keys;
        std::string_view shown;
    };
    // The numbers are sums of bits: Ctrl 256, Shift 512, Alt 2048 and Super 4096. So 4608 is 4096
    // + 512, 768 is 512 + 256, and 6912 is all four together. Changing a bit would turn stored
    // shortcuts into other keys.
    const Case cases[] = {
        {R"({"keyCode":11,"modifiers":4608,"display":"Super+Shift+B"})", {.super = true, .shift = true},
         "Super+Shift+B"},
        {R"({"keyCode":40,"modifiers":768,"display":"\u21e7\u2318K"})", {.ctrl = true, .shift = true},
         "Ctrl+Shift+K"},
        {R"({"keyCode":35,"modifiers":6912,"display":"\u2303\u2325\u21e7\u2318P"})",
         {.ctrl = true, .alt = true, .super = true, .shift = true}, "Ctrl+Alt+Super+Shift+P"},
        {R"({"keyCode":49,"modifiers":2048,"display":"\u2325 "})", {.alt = true}, "Alt+Space"},
    };
    fs::create_directories(defaults().filePath().parent_path());
    for (const Case& c : cases) {
        // The file is written by hand in its stored form, where data is an object with the Base64
        // text under "$data".
        std::ofstream(defaults().filePath())
            << R"({"shortcut": {"$data": ")" << Base64::encode(jsonData(c.stored)) << R"("}})";
        relaunch();
        const Preferences p(defaults());
        const Shortcut shortcut = p.shortcut();
        // Checked first because a shortcut that can't be decoded silently becomes the default,
        // which would make the failures below harder to understand.
        EXPECT_NE(shortcut, Shortcut::defaultShortcut()) << c.stored;
        EXPECT_EQ(KeyCodes::modifiers(shortcut.modifiers), c.keys) << c.stored;
        // The shown text is worked out from the key code and the modifiers, not taken from the
        // stored display text, which may still hold the old symbols.
        EXPECT_EQ(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers), c.shown);
        // The stored text is kept as it was written.
        EXPECT_EQ(Json(shortcut.display), Json::parse(c.stored)["display"]);
    }
}

TEST_F(PreferencesTest, DurationsAreClampedForTheServices) {
    Preferences p(defaults());
    // The defaults in seconds: 5 minutes are 300, 30 days are 30 times 86400, and 10 minutes are
    // 600.
    EXPECT_EQ(p.relockSeconds(), 300.0);
    EXPECT_EQ(p.trashSeconds(), 30.0 * 86400);
    EXPECT_EQ(p.sensitiveExpirySeconds(), 600.0);

    p.setRelockMinutes(-1);
    EXPECT_EQ(p.relockMinutes(), -1); // kept as assigned
    // Only the value in seconds is clamped to zero; the setting keeps -1.
    EXPECT_EQ(p.relockSeconds(), 0.0);
    const double longest = Preferences::longestPeriodDays * 86400.0;
    // The largest integer would overflow if it were multiplied as an integer. 2 to the 40th
    // minutes would not, but is still far beyond the limit. Both have to end at the same longest
    // period, for minutes as well as for days.
    for (std::int64_t huge : {std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 40}) {
        p.setRelockMinutes(huge);
        p.setTrashDays(huge);
        p.setSensitiveExpiryMinutes(huge);
        EXPECT_EQ(p.relockMinutes(), huge);
        EXPECT_EQ(p.relockSeconds(), longest);
        EXPECT_EQ(p.trashSeconds(), longest);
        EXPECT_EQ(p.sensitiveExpirySeconds(), longest);
    }
    // The other end of the range: the smallest integer gives 0 seconds, while the store still
    // holds the number as assigned.
    p.setTrashDays(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(p.trashSeconds(), 0.0);
    EXPECT_EQ(defaults().object("trashDays"), DefaultsValue(std::numeric_limits<std::int64_t>::min()));
}

TEST_F(PreferencesTest, IdentifierListsAreReadAllOrNothing) {
    // One number among the strings makes the whole list unreadable, so the default list applies.
    // Keeping only "com.example.a" and "b" would leave the user with a shorter list than anyone
    // chose.
    defaults().set("excludedBundleIDs", DefaultsValue::Array{DefaultsValue("com.example.a"), DefaultsValue(3),
                                                             DefaultsValue("b")});
    // The two list types differ: identifiers form a set, so the doubled entry is read once, while
    // folders keep their order and their repeats.
    defaults().set("copyOnlyBundleIDs", DefaultsValue::stringArray({"com.example.term", "com.example.term"}));
    defaults().set("extraScreenshotFolders", DefaultsValue::stringArray({"/b", "/a", "/b"}));
    {
        Preferences p(defaults());
        EXPECT_EQ(p.excludedBundleIDs(), defaultExcludedBundleIDs());
        EXPECT_EQ(p.copyOnlyBundleIDs(), (Preferences::IdentifierSet{"com.example.term"}));
        EXPECT_EQ(p.extraScreenshotFolders(), (std::vector<std::string>{"/b", "/a", "/b"}));
        // Still stored as it was until the setting is assigned.
        EXPECT_EQ(defaults().object("copyOnlyBundleIDs")->array()->size(), 2u);
        // Assigning the value just read writes it in its clean form, with one entry instead of
        // two.
        p.setCopyOnlyBundleIDs(p.copyOnlyBundleIDs());
        EXPECT_EQ(defaults().object("copyOnlyBundleIDs"), DefaultsValue::stringArray({"com.example.term"}));
    }
    // An empty list is a valid choice, unlike a list that can't be read, so it must not be
    // replaced by the default.
    defaults().set("excludedBundleIDs", DefaultsValue::Array{});
    // The mark says that the password managers were already added. It is set here so that the
    // empty list counts as the user's own and is not extended.
    defaults().set(Preferences::passwordManagersAddedKey, true);
    // The true among the folders spoils this list as well, but here the default is an empty list.
    defaults().set("extraScreenshotFolders", DefaultsValue::Array{DefaultsValue("/a"), DefaultsValue(true)});
    const Preferences p(defaults());
    EXPECT_TRUE(p.excludedBundleIDs().empty()); // the default list does not come back
    EXPECT_TRUE(p.extraScreenshotFolders().empty());
}

// Lists stored by earlier versions: the untouched old default becomes the Linux password
// managers; a list the user changed keeps its entries and gains them once, never again after
// the user removes one.
TEST_F(PreferencesTest, StoredIgnoredAppsGainTheLinuxPasswordManagersOnce) {
    // The old default, exactly as an earlier version stored it, and without the mark.
    defaults().set("excludedBundleIDs", DefaultsValue::stringArray({legacyExcludedBundleIDs().begin(),
                                                                     legacyExcludedBundleIDs().end()}));
    {
        const Preferences p(defaults());
        EXPECT_EQ(p.excludedBundleIDs(), defaultExcludedBundleIDs());
    }
    // A second reading gives the same list, so the change is stable and not applied on top of
    // itself.
    EXPECT_EQ(Preferences(defaults()).excludedBundleIDs(), defaultExcludedBundleIDs());

    // A list the user has changed: one old entry taken out and one of their own put in, so that it
    // no longer equals the old default.
    std::set<std::string> changed = legacyExcludedBundleIDs();
    changed.erase("com.kee.Kee");
    changed.insert("org.example.Notes");
    // The block above left the mark behind. Without removing it, this list would count as already
    // extended.
    defaults().remove(Preferences::passwordManagersAddedKey);
    defaults().set("excludedBundleIDs", DefaultsValue::stringArray({changed.begin(), changed.end()}));
    // The expected result is the union of the user's list and the new default, so no entry of the
    // user's is lost.
    std::set<std::string> expected = changed;
    expected.insert(defaultExcludedBundleIDs().begin(), defaultExcludedBundleIDs().end());
    {
        Preferences p(defaults());
        EXPECT_EQ(p.excludedBundleIDs(), expected);
        // The user removes one of the added entries, and the list is written without it. The mark
        // has to stop the next launch from adding it again.
        p.modifyExcludedBundleIDs([](Preferences::IdentifierSet& set) { set.erase("keepassxc"); });
    }
    const Preferences again(defaults());
    EXPECT_TRUE(again.excludedBundleIDs().contains("org.example.Notes"));
    EXPECT_FALSE(again.excludedBundleIDs().contains("keepassxc")) << "a removed password manager came back";
    // Exactly one entry fewer, so nothing else was lost or added on the way.
    EXPECT_EQ(again.excludedBundleIDs().size(), expected.size() - 1);
}

TEST_F(PreferencesTest, JsonSettingsFallBackToTheirDefaults) {
    struct Case {
        const char* key;
        // Optional only so that it compares directly with what object() returns; each row has a
        // value.
        std::optional<DefaultsValue> stored;
    };
    // Each of these leaves retention, shortcut and lockRules at their defaults.
    const Case cases[] = {
        {"retention", DefaultsValue(R"({"maxCount":5})")}, // a string, not data
        {"retention", DefaultsValue(jsonData(R"({"maxCount":"5"})"))},
        {"retention", DefaultsValue(jsonData(R"({"maxAgeDays":1e300})"))},
        {"retention", DefaultsValue(jsonData("{not json"))},
        {"shortcut", DefaultsValue(jsonData(R"({"keyCode":9,"modifiers":768})"))},
        {"shortcut", DefaultsValue(jsonData(R"({"keyCode":-9,"modifiers":768,"display":"x"})"))},
        {"lockRules", DefaultsValue(jsonData(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"))},
    };
    // Each row spoils one setting in its own way: a string instead of data, a wrong type, a number
    // out of range, broken JSON, a missing or negative field, an object where a list is needed.
    // All three settings are checked each time, so one bad value can't affect its neighbours.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        defaults().set(c.key, *c.stored);
        const Preferences p(defaults());
        EXPECT_EQ(p.retention(), RetentionPolicy::defaultPolicy());
        EXPECT_EQ(p.shortcut(), Shortcut::defaultShortcut());
        EXPECT_TRUE(p.lockRules().empty());
        EXPECT_EQ(defaults().object(c.key), c.stored); // untouched by reading
        // Each row starts from an empty store again, or the bad value would still be there for the
        // next.
        defaults().remove(c.key);
    }

    // An empty object is readable, and an absent field means no limit. This has to stay different
    // from the fallback, which does have limits.
    defaults().set("retention", jsonData("{}"));
    EXPECT_EQ(Preferences(defaults()).retention(), RetentionPolicy{}); // no limits, not the default
}

// A bad rule once emptied the whole list, silently: a copy a good rule covers was stored in clear.
TEST_F(PreferencesTest, AnUnreadableLockRuleCostsOnlyItselfAndIsKept) {
    const std::string goodImage = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"image"})";
    const std::string noID = R"({"kind":"image","bundleID":"com.example.a"})";
    const std::string goodEmail = R"({"id":"0B5C2C3E-2D3C-4A8E-9A53-3B0E5C6A7D11","kind":"email","bundleID":"com.example.mail"})";
    const std::string wrongKind = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"hologram"})";
    // Good and bad rules alternate, so stopping at the first bad one, or dropping all after it,
    // would show in the counts.
    const DefaultsValue stored(jsonData("[" + goodImage + "," + noID + "," + goodEmail + "," + wrongKind + "]"));
    defaults().set("lockRules", stored);
    std::vector<std::string> logged;
    // setLogSink returns the sink it replaces. The new one refers to a local vector, so it has to
    // be replaced again before the test ends. That happens right after the construction, because
    // the rules are read and the bad ones reported there.
    const LogSink previous = setLogSink([&](LogLevel, std::string_view, std::string_view message) {
        logged.emplace_back(message);
    });
    Preferences p(defaults());
    setLogSink(previous);

    // A fatal check, because the lines below index the list.
    ASSERT_EQ(p.lockRules().size(), 2u);
    EXPECT_EQ(p.lockRules()[0].kind, ClipKind::image);
    EXPECT_EQ(p.lockRules()[1].bundleID, "com.example.mail");
    // A copied item of the kind and application that the second good rule names. It has to be
    // covered although a bad rule stands before that rule.
    ClipHeader copied;
    copied.kind = ClipKind::email;
    copied.source.bundleID = "com.example.mail";
    EXPECT_TRUE(std::ranges::any_of(p.lockRules(), [&](const LockRule& rule) { return rule.matches(copied); }));
    ASSERT_EQ(p.unreadableLockRules().size(), 2u);
    // Unreadable rules keep their JSON, in the order in which they were stored. They are compared
    // as parsed values, so spacing does not matter.
    EXPECT_EQ(Json::parse(p.unreadableLockRules()[0].json), Json::parse(noID));
    EXPECT_EQ(Json::parse(p.unreadableLockRules()[1].json), Json::parse(wrongKind));
    ASSERT_EQ(logged.size(), 2u); // one line for each bad rule
    EXPECT_NE(logged[0].find("lock rule"), std::string::npos) << logged[0];
    EXPECT_EQ(defaults().object("lockRules"), stored); // reading writes nothing

    // A change of the rules writes the bad ones back as they were.
    p.modifyLockRules([](std::vector<LockRule>& rules) { rules.erase(rules.begin()); });
    // The first good rule was erased. The good rules are written first and the bad ones follow, so
    // the list no longer alternates as it did.
    EXPECT_EQ(dataJson(defaults().object("lockRules")),
              Json::parse("[" + goodEmail + "," + noID + "," + wrongKind + "]"));
    relaunch();
    EXPECT_EQ(Preferences(defaults()).unreadableLockRules().size(), 2u);

    // Only the user removes one.
    Preferences again(defaults());
    // The index counts in the list of unreadable rules, not in the stored list: 0 is the rule
    // without an id. The removal is written at once, and the other bad rule stays.
    again.removeUnreadableLockRule(0);
    EXPECT_EQ(dataJson(defaults().object("lockRules")), Json::parse("[" + goodEmail + "," + wrongKind + "]"));
}

TEST_F(PreferencesTest, StoredRulesThatAreNoListAtAllAreKeptWhole) {
    // Each pair is the stored value and the form in which it is kept. Text that can't be parsed is
    // kept as a JSON string, an object as itself, a string as that string and a number as that
    // number, so that each fits as one element in a JSON list.
    const std::pair<DefaultsValue, Json> cases[] = {
        {DefaultsValue(jsonData("{not json")), Json("{not json")},
        {DefaultsValue(jsonData(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})")),
         Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})")},
        {DefaultsValue("[]"), Json("[]")}, // text, not data
        {DefaultsValue(7), Json(7)},
    };
    for (const auto& [stored, kept] : cases) {
        defaults().set("lockRules", stored);
        Preferences p(defaults());
        EXPECT_TRUE(p.lockRules().empty());
        // The value counts as one unreadable entry as a whole, and until a rule changes the store
        // still holds the original.
        ASSERT_EQ(p.unreadableLockRules().size(), 1u);
        EXPECT_EQ(defaults().object("lockRules"), stored);
        LockRule added;
        added.kind = ClipKind::code;
        // Adding a rule forces a write. The result is now a proper list with the new rule first
        // and the old value after it, so the user's data survives the repair.
        p.modifyLockRules([&](std::vector<LockRule>& rules) { rules.push_back(added); });
        const Json written = dataJson(defaults().object("lockRules"));
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[1], kept);
    }
}

TEST_F(PreferencesTest, AssignmentAlwaysWritesButNotifiesOnlyChanges) {
    Preferences p(defaults());
    Notifications heard(p);
    // The default is already true, so nobody is told, but the key is written. From then on the
    // user's choice holds even if the default changes.
    p.setOcr(true); // already true
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(defaults().object("ocr"), DefaultsValue(true));
    EXPECT_EQ(defaults().keys(), std::vector<std::string>{"ocr"});

    // Records what the store holds at the moment of each signal, which shows where between the two
    // the write takes place.
    std::vector<std::optional<DefaultsValue>> seenByObservers;
    QObject::connect(&p, &Preferences::aboutToChange,
                     [&](Setting) { seenByObservers.push_back(defaults().object("historyMode")); });
    QObject::connect(&p, &Preferences::changed,
                     [&](Setting) { seenByObservers.push_back(defaults().object("historyMode")); });
    p.setHistoryMode(HistoryMode::sessionOnly);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"will historyMode", "did historyMode"}));
    ASSERT_EQ(seenByObservers.size(), 2u);
    // At aboutToChange the store still has no value, so an observer can still read the old state
    // there. At changed the new value is already stored.
    EXPECT_EQ(seenByObservers[0], std::nullopt);
    EXPECT_EQ(seenByObservers[1], DefaultsValue("sessionOnly"));
    EXPECT_EQ(p.historyMode(), HistoryMode::sessionOnly);
}

TEST_F(PreferencesTest, InPlaceChangesAlwaysNotifyAndWrite) {
    Preferences p(defaults());
    Notifications heard(p);
    // A change in place always signals and writes, unlike an assignment of an equal value, which
    // signals nothing.
    p.modifyExcludedBundleIDs([](auto& ids) { ids.insert("org.keepassxc.KeePassXC"); }); // already there
    EXPECT_EQ(heard.events, (std::vector<std::string>{"will excludedBundleIDs", "did excludedBundleIDs"}));
    const auto stored = defaults().object("excludedBundleIDs");
    ASSERT_TRUE(stored && stored->array());
    // The whole default list is now stored, not just the entry that was inserted. Later additions
    // to the default do not reach it by themselves.
    EXPECT_EQ(stored->array()->size(), defaultExcludedBundleIDs().size());

    heard.events.clear();
    // Only the count is changed. The age of 90 days and the size of 2147483648 bytes, which is 2
    // GiB, come from the default policy and are written with it.
    p.modifyRetention([](RetentionPolicy& policy) { policy.maxCount = 50; });
    EXPECT_EQ(heard.events, (std::vector<std::string>{"will retention", "did retention"}));
    EXPECT_EQ(dataJson(defaults().object("retention")),
              Json::parse(R"({"maxAgeDays":90,"maxCount":50,"maxBytes":2147483648})"));
}

TEST_F(PreferencesTest, LastSeenVersionIsWrittenBackAndNoneRemovesTheKey) {
    defaults().set("lastSeenVersion", "1.2.0");
    // A key that this version does not know, as a newer one might leave behind. It has to survive
    // all that follows.
    defaults().set("futureSetting", "kept");
    {
        Preferences p(defaults());
        EXPECT_EQ(p.lastSeenVersion(), "1.2.0");
        EXPECT_EQ(defaults().object("lastSeenVersion"), DefaultsValue("1.2.0"));
        // No version is stored as a missing key, not as an empty string or a null.
        p.setLastSeenVersion(std::nullopt);
        EXPECT_FALSE(defaults().contains("lastSeenVersion"));
    }
    defaults().set("lastSeenVersion", 3); // not a string: none
    const Preferences p(defaults());
    EXPECT_EQ(p.lastSeenVersion(), std::nullopt);
    // Unlike the other settings, a value of the wrong type is removed from the store as soon as a
    // Preferences is built, even a const one.
    EXPECT_FALSE(defaults().contains("lastSeenVersion"));
    EXPECT_EQ(defaults().object("futureSetting"), DefaultsValue("kept"));
}

TEST_F(PreferencesTest, EverySettingSurvivesARelaunch) {
    // The id is fixed because the stored JSON of this rule is compared word for word at the end.
    // The other rule can have a random one.
    const Uuid ruleID = *Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const std::vector<LockRule> rules{
        LockRule{ruleID, ClipKind::image, std::nullopt, std::nullopt},
        LockRule{Uuid::random(), std::nullopt, "org.keepassxc.KeePassXC", "KeePassXC"},
    };
    const Shortcut shortcut{11, Shortcut::ctrl | Shortcut::alt, "Ctrl+Alt+B"};
    const RetentionPolicy retention{std::nullopt, 500, std::nullopt};
    {
        Preferences p(defaults());
        // The values differ from the defaults wherever the first test spells these out, so a
        // setting that was not written or not read back would show as its default.
        p.setHistoryMode(HistoryMode::sessionOnly);
        p.setRetention(retention);
        p.setTrashDays(7);
        p.setPanelPosition(PanelPosition::cursor);
        p.setHideFromScreenSharing(false);
        p.setShortcut(shortcut);
        p.setRowButtons(RowButtons::never);
        p.setShowExcerpts(false);
        p.setNotchShelf(false);
        p.setExcludedBundleIDs({"b", "a"});
        p.setSensitiveHandling(SensitiveHandling::skip);
        p.setSensitiveExpiryMinutes(1);
        p.setLinkPreviews(true);
        p.setUseChromeSourceInfo(false);
        p.setCopyOnlyBundleIDs({"org.gnome.Terminal"});
        p.setRestorePreviousClipboard(true);
        p.setCaptureWhenPasteboardAsks(true);
        p.setStackSeparator(StackSeparator::comma);
        p.setWatchScreenshots(false);
        p.setExtraScreenshotFolders({"/home/u/Shots", "/tmp"});
        p.setDesktopCleanup(true);
        p.setOcr(false);
        // A negative number is kept across the relaunch; only the value in seconds is clamped.
        p.setRelockMinutes(-1);
        p.setRelockOnSleep(false);
        p.setLockRules(rules);
        p.setMcpEnabled(true);
        p.setBetaUpdates(true);
        p.setOnboardingCompleted(true);
        p.setLastSeenVersion("0.1.0");
        // Every setting, and the mark that the ignored list holds this system's password managers.
        EXPECT_EQ(defaults().keys().size(), Preferences::settingCount + 1);
        EXPECT_TRUE(defaults().object(Preferences::passwordManagersAddedKey));
    }
    // The Preferences above went out of scope first, since it writes through the store that is
    // destroyed and rebuilt here.
    relaunch();
    const Preferences p(defaults());
    EXPECT_EQ(p.historyMode(), HistoryMode::sessionOnly);
    EXPECT_EQ(p.retention(), retention);
    EXPECT_EQ(p.trashDays(), 7);
    EXPECT_EQ(p.panelPosition(), PanelPosition::cursor);
    EXPECT_FALSE(p.hideFromScreenSharing());
    EXPECT_EQ(p.shortcut(), shortcut);
    EXPECT_EQ(p.rowButtons(), RowButtons::never);
    EXPECT_FALSE(p.showExcerpts());
    EXPECT_FALSE(p.notchShelf());
    // Assigned as "b", "a" and read back as a set, so the order does not count. The password
    // managers are not added to it, because the assignment left the mark.
    EXPECT_EQ(p.excludedBundleIDs(), (Preferences::IdentifierSet{"a", "b"}));
    EXPECT_EQ(p.sensitiveHandling(), SensitiveHandling::skip);
    EXPECT_EQ(p.sensitiveExpiryMinutes(), 1);
    EXPECT_TRUE(p.linkPreviews());
    EXPECT_FALSE(p.useChromeSourceInfo());
    EXPECT_EQ(p.copyOnlyBundleIDs(), (Preferences::IdentifierSet{"org.gnome.Terminal"}));
    EXPECT_TRUE(p.restorePreviousClipboard());
    EXPECT_TRUE(p.captureWhenPasteboardAsks());
    EXPECT_EQ(p.stackSeparator(), StackSeparator::comma);
    EXPECT_FALSE(p.watchScreenshots());
    EXPECT_EQ(p.extraScreenshotFolders(), (std::vector<std::string>{"/home/u/Shots", "/tmp"}));
    EXPECT_TRUE(p.desktopCleanup());
    EXPECT_FALSE(p.ocr());
    EXPECT_EQ(p.relockMinutes(), -1);
    EXPECT_FALSE(p.relockOnSleep());
    EXPECT_EQ(p.lockRules(), rules);
    EXPECT_TRUE(p.mcpEnabled());
    EXPECT_TRUE(p.betaUpdates());
    EXPECT_TRUE(p.onboardingCompleted());
    EXPECT_EQ(p.lastSeenVersion(), "0.1.0");

    // The stored forms.
    EXPECT_EQ(defaults().object("historyMode"), DefaultsValue("sessionOnly"));
    EXPECT_EQ(defaults().object("trashDays"), DefaultsValue(7));
    EXPECT_EQ(defaults().object("ocr"), DefaultsValue(false));
    // The modifiers are 2048 for Alt plus 256 for Ctrl, which is 2304. Settings files depend on
    // these numbers.
    EXPECT_EQ(dataJson(defaults().object("shortcut")),
              Json::parse(R"({"keyCode":11,"modifiers":2304,"display":"Ctrl+Alt+B"})"));
    // Limits that are not set are left out and not written as null, and the same holds for the
    // empty fields of the rule below.
    EXPECT_EQ(dataJson(defaults().object("retention")), Json::parse(R"({"maxCount":500})"));
    EXPECT_EQ(dataJson(defaults().object("lockRules"))[0],
              Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"image"})"));
}

} // namespace
} // namespace orvel
