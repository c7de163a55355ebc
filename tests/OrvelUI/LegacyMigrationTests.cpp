/*
 * Runs the whole migration against temporary folders and compares what is on disk afterwards with
 * what was put there. The fixture fills a LegacyMigration::Environment with those folders and with
 * callbacks for the older copy, the clock, waiting and the alert, so no real process is asked to
 * quit and no time passes. A test shapes the old folder, caches or settings, may replace a
 * callback, and then calls LegacyMigration::run(). A true result means the start may go on, which
 * also holds after a failed move; false is expected only when an older copy won't quit.
 */
#include "OrvelUI/App/LegacyMigration.h"

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/StoreTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

void writeFile(const fs::path& path, std::string_view text) {
    // An output stream doesn't create missing folders. The stream below is a temporary, so the
    // file is closed and complete when this returns.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every regular file under the folder with its contents, by relative path.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // A missing folder looks the same as an empty one, and the iterator below would throw on it.
    // Tests that need a folder to be gone therefore ask fs::exists().
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
        }
    }
    return files;
}

// Serves both as the input of makeOldHistory() and as the expected result. Trees are compared
// whole, so a leftover marker or a missing nested file fails the test.
const std::map<std::string, std::string> history = {
    {"orvel.sqlite", "the database"},
    {"Assets/ab/abcdef", "a large image"},
    {"remote-config.json", "{}"},
};

// Temporary XDG folders and an older copy that can be told to be running.
class LegacyMigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.dataHome = folder / "data";
        environment.cacheHome = folder / "cache";
        environment.settingsDirectory = folder / "config" / "Tavra";
        environment.storageName = "Tavra";
        environment.bundleIdentifier = "com.velmorecraft.tavra";
        // The callbacks read the fixture's members when they are called, so a test can set them
        // after SetUp().
        environment.olderCopyRunning = [this] { return olderRunning; };
        environment.askOlderCopyToQuit = [this] {
            ++quitRequests;
            // Asking doesn't end the older copy, it only starts the countdown in `wait`. An empty
            // olderQuitsAfter means the copy never leaves.
            quitsAfterWaits = olderQuitsAfter;
        };
        environment.now = [this] { return clock; };
        environment.wait = [this](std::chrono::milliseconds duration) {
            // Nothing sleeps: the clock jumps by the requested time, so a time limit measured with
            // `now` runs out at once.
            clock += duration;
            ++waits;
            // With a countdown of 3, the waits bring it to 2, 1 and 0, and the older copy is gone
            // after the third.
            if (quitsAfterWaits && --*quitsAfterWaits == 0) {
                olderRunning = false;
            }
        };
        environment.showOlderCopyAlert = [this] { ++alerts; };
    }

    fs::path oldFolder() const { return environment.dataHome / "Orvel"; }
    fs::path newFolder() const { return environment.dataHome / "Tavra"; }
    void makeOldHistory() {
        for (const auto& [path, text] : history) {
            writeFile(oldFolder() / path, text);
        }
    }

    TempFolder folder;
    LegacyMigration::Environment environment;
    bool olderRunning = false;
    std::optional<int> olderQuitsAfter; // waits until an older copy asked to quit is gone
    std::optional<int> quitsAfterWaits;
    int quitRequests = 0;
    int waits = 0;
    int alerts = 0;
    std::chrono::steady_clock::time_point clock;
};

TEST_F(LegacyMigrationTest, MovesTheOldFolderAndDeletesTheOldCaches) {
    makeOldHistory();
    writeFile(environment.cacheHome / "Orvel" / "Preview" / "x.png", "cached");
    // A file in the current cache folder, to show that just the old one is deleted.
    writeFile(environment.cacheHome / "Tavra" / "keep", "ours");
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(tree(newFolder()), history);
    EXPECT_FALSE(fs::exists(oldFolder()));
    EXPECT_FALSE(fs::exists(environment.cacheHome / "Orvel"));
    EXPECT_TRUE(fs::exists(environment.cacheHome / "Tavra" / "keep"));
    EXPECT_EQ(quitRequests, 0);
    // Nothing is left to do on the next start.
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(tree(newFolder()), history);
}

TEST_F(LegacyMigrationTest, BothFoldersExistingLeavesBothUntouched) {
    makeOldHistory();
    // No marker file lies beside this database, so nothing says that the new folder is a copy of
    // the old one. Compare the interrupted move further down, where the marker lets the old folder
    // go.
    writeFile(newFolder() / "orvel.sqlite", "the new database");
    olderRunning = true; // no move is pending, so no older copy is asked to quit
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(tree(oldFolder()), history);
    EXPECT_EQ(tree(newFolder()), (std::map<std::string, std::string>{{"orvel.sqlite", "the new database"}}));
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(alerts, 0);
}

TEST_F(LegacyMigrationTest, AnOlderCopyThatQuitsInTimeLetsTheMoveGoOn) {
    makeOldHistory();
    olderRunning = true;
    // Well within the 50 waits after which the alert comes, so the move goes on without one.
    olderQuitsAfter = 3;
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(tree(newFolder()), history);
}

TEST_F(LegacyMigrationTest, AnOlderCopyThatStaysStopsTheStartAndEverythingAfter) {
    makeOldHistory();
    writeFile(environment.cacheHome / "Orvel" / "x", "cached");
    // An old setting that would be merged if the run went past the older copy; the check below
    // expects it not to be.
    UserDefaults(std::string(LegacyMigration::legacyIdentifier), environment.settingsDirectory).set("ocr", true);
    olderRunning = true;
    // Atomic, so that the count holds even if the listing is called from another thread.
    std::atomic<int> keyringCalls = 0;
    environment.listKeychain = [&](std::string_view) -> std::expected<std::vector<KeychainEntry>, KeychainError> {
        ++keyringCalls;
        return std::vector<KeychainEntry>{};
    };
    EXPECT_FALSE(LegacyMigration::run(environment));
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(quitRequests, 1);
    // Five seconds in steps of a tenth.
    EXPECT_EQ(waits, 50);
    EXPECT_EQ(tree(oldFolder()), history);
    EXPECT_FALSE(fs::exists(newFolder()));
    EXPECT_TRUE(fs::exists(environment.cacheHome / "Orvel" / "x"));
    EXPECT_FALSE(UserDefaults("com.velmorecraft.tavra", environment.settingsDirectory).contains("ocr"));
    EXPECT_EQ(keyringCalls, 0);
}

TEST_F(LegacyMigrationTest, AScratchFolderTouchesNothing) {
    makeOldHistory();
    olderRunning = true;
    environment.scratch = true;
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(tree(oldFolder()), history);
    EXPECT_EQ(quitRequests + alerts, 0);
    // Not even the settings folder appears, so the marker for merged defaults isn't written
    // either.
    EXPECT_FALSE(fs::exists(environment.settingsDirectory));

    // Only a non-empty ORVEL_DATA_DIR names a scratch folder.
    for (const auto& [value, scratch] : {std::pair<std::optional<std::string>, bool>{"/tmp/scratch", true},
                                         {"", false},
                                         {std::nullopt, false}}) {
        test::ScopedEnv variable("ORVEL_DATA_DIR", value);
        EXPECT_EQ(LegacyMigration::systemEnvironment().scratch, scratch) << value.value_or("<unset>");
    }
}

TEST_F(LegacyMigrationTest, DefaultsAreMergedOnceKeepingCurrentValuesAndTypes) {
    {
        // One value of each kind, so that a merge that turned a whole number into a double or a
        // list into text would show. The braces end both settings objects before run() works on
        // the same folder.
        UserDefaults legacy(std::string(LegacyMigration::legacyIdentifier), environment.settingsDirectory);
        legacy.set("historyLimit", std::int64_t{500});
        legacy.set("relockMinutes", 5.0);
        legacy.set("ocr", false);
        legacy.set("shortcutName", "Ctrl+Shift+V");
        legacy.set("blob", Bytes{1, 2, 3});
        legacy.set("excludedBundleIDs", DefaultsValue::stringArray({"a", "b"}));
        UserDefaults current("com.velmorecraft.tavra", environment.settingsDirectory);
        current.set("historyLimit", 2.5); // present with another type: stays as it is
    }
    EXPECT_TRUE(LegacyMigration::run(environment));
    {
        UserDefaults current("com.velmorecraft.tavra", environment.settingsDirectory);
        // The old value was the integer 500. A key that is already present wins, whatever its
        // type.
        EXPECT_EQ(current.object("historyLimit"), DefaultsValue(2.5));
        EXPECT_EQ(current.object("relockMinutes"), DefaultsValue(5.0));
        EXPECT_EQ(current.object("ocr"), DefaultsValue(false));
        EXPECT_EQ(current.object("shortcutName"), DefaultsValue("Ctrl+Shift+V"));
        EXPECT_EQ(current.object("blob"), DefaultsValue(Bytes{1, 2, 3}));
        EXPECT_EQ(current.object("excludedBundleIDs"), DefaultsValue::stringArray({"a", "b"}));
        EXPECT_EQ(current.object("migratedLegacyDefaults"), DefaultsValue(true));
        // Later changes to the old domain are never copied again.
        UserDefaults(std::string(LegacyMigration::legacyIdentifier), environment.settingsDirectory).set("late", 1);
    }
    // The file's text is compared, so the second run may neither bring in `late` nor change
    // anything else.
    const std::string before = readFile(environment.settingsDirectory / "com.velmorecraft.tavra.json");
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(readFile(environment.settingsDirectory / "com.velmorecraft.tavra.json"), before);
}

TEST_F(LegacyMigrationTest, TheMarkerIsWrittenWithoutOldDefaultsAndNothingRunsUnderTheOldIdentifier) {
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_TRUE(UserDefaults("com.velmorecraft.tavra", environment.settingsDirectory).contains("migratedLegacyDefaults"));

    TempFolder other;
    // A fresh folder, because the marker written above would make the next runs skip the merge and
    // prove nothing.
    environment.settingsDirectory = other / "config";
    UserDefaults(std::string(LegacyMigration::legacyIdentifier), environment.settingsDirectory).set("ocr", true);
    // The current identifier is first the old one itself, then missing. In both cases there is
    // nothing to merge into.
    for (const std::optional<std::string>& identifier :
         {std::optional<std::string>(LegacyMigration::legacyIdentifier), std::optional<std::string>()}) {
        environment.bundleIdentifier = identifier;
        EXPECT_TRUE(LegacyMigration::run(environment));
        UserDefaults legacy(std::string(LegacyMigration::legacyIdentifier), environment.settingsDirectory);
        EXPECT_FALSE(legacy.contains("migratedLegacyDefaults"));
        // Just `ocr` is left, so the run added no key of its own to the old domain.
        EXPECT_EQ(legacy.keys().size(), 1u);
    }
}

TEST_F(LegacyMigrationTest, AMoveAcrossFileSystemsCopiesIntoPlaceThenDeletesTheOld) {
    makeOldHistory();
    int renames = 0;
    environment.rename = [&](const fs::path& from, const fs::path& to, std::error_code& error) {
        ++renames;
        // Only renaming the old folder fails, with the error a real move between file systems
        // gives. That error leads to a copy, unlike the refusal in
        // AFailedMoveKeepsTheOldFolderAndLaunchGoesOn.
        if (from == oldFolder()) {
            error = std::make_error_code(std::errc::cross_device_link);
            return;
        }
        fs::rename(from, to, error);
    };
    EXPECT_TRUE(LegacyMigration::run(environment));
    // One call in all: after the refusal this callback isn't used again, so the later steps don't
    // go through it.
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(tree(newFolder()), history);
    EXPECT_FALSE(fs::exists(oldFolder()));
    // Neither the folder the copy is built in nor the name the old folder takes before deletion
    // may stay behind.
    EXPECT_FALSE(fs::exists(LegacyMigration::stagingFolder(newFolder())));
    EXPECT_FALSE(fs::exists(LegacyMigration::setAsideFolder(oldFolder())));
}

TEST_F(LegacyMigrationTest, AnInterruptedMoveIsFinishedOrMadeAgain) {
    // Cut short while copying: half a copy beside the complete old folder.
    makeOldHistory();
    // The text is cut short from "the database", so the comparison below holds only if the half
    // copy is thrown away and not taken as finished.
    writeFile(LegacyMigration::stagingFolder(newFolder()) / "orvel.sqlite", "the data");
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(tree(newFolder()), history);
    EXPECT_FALSE(fs::exists(oldFolder()));
    EXPECT_FALSE(fs::exists(LegacyMigration::stagingFolder(newFolder())));

    // Cut short after the copy took its name, before the old folder went.
    TempFolder second;
    // A new data folder makes a clean start for the next case, while the rest of the environment
    // stays.
    environment.dataHome = second / "data";
    makeOldHistory();
    for (const auto& [path, text] : history) {
        writeFile(newFolder() / path, text);
    }
    // The marker tells this state from two unrelated folders: the new one is a complete copy, so
    // the old one may be deleted.
    writeFile(newFolder() / ".moved-from-older-build", "moved\n");
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_FALSE(fs::exists(oldFolder()));
    // `history` has no marker in it, so this also checks that the marker is removed at the end.
    EXPECT_EQ(tree(newFolder()), history);

    // Cut short while deleting the set-aside old folder.
    TempFolder third;
    environment.dataHome = third / "data";
    for (const auto& [path, text] : history) {
        writeFile(newFolder() / path, text);
    }
    writeFile(newFolder() / ".moved-from-older-build", "moved\n");
    // Here the old folder no longer exists under its own name. Its remains are damaged, so they
    // must be deleted and not moved back over the good copy.
    writeFile(LegacyMigration::setAsideFolder(oldFolder()) / "Assets" / "ab" / "abcdef", "half deleted");
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_FALSE(fs::exists(LegacyMigration::setAsideFolder(oldFolder())));
    EXPECT_EQ(tree(newFolder()), history);
}

TEST_F(LegacyMigrationTest, AFailedMoveKeepsTheOldFolderAndLaunchGoesOn) {
    makeOldHistory();
    environment.rename = [](const fs::path&, const fs::path&, std::error_code& error) {
        // An error other than cross_device_link: no copy is tried, so no new folder appears, and
        // the old one stays whole for another attempt.
        error = std::make_error_code(std::errc::permission_denied);
    };
    EXPECT_TRUE(LegacyMigration::run(environment));
    EXPECT_EQ(tree(oldFolder()), history);
    EXPECT_FALSE(fs::exists(newFolder()));
}

TEST(LegacyMigrationTexts, TheOlderCopyAlertUsesLinuxWords) {
    // Title and message are compared word for word, so a change of wording has to be made here as
    // well.
    EXPECT_EQ(LegacyMigration::olderCopyTitle, "Quit the older Tavra first");
    EXPECT_EQ(LegacyMigration::olderCopyMessage(),
              "An older copy of Tavra is still open. Quit it from its system tray icon, then open Tavra again. "
              "Your history moves over automatically.");
}

} // namespace
} // namespace orvel
