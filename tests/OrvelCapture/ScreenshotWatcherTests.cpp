/*
 * Runs a real ScreenshotWatcher against temporary folders and checks the drafts it hands over. In
 * most tests the fixture builds and starts a watcher on one folder, the test writes or renames
 * files there, and the watcher's own thread passes drafts to a mutex-guarded collector. The test
 * blocks until the expected number has arrived, then inspects a copy. That something does not
 * arrive is shown by sleeping for several recheck intervals and counting again. A few tests call
 * the watcher's static functions or its folder list directly, without starting it.
 */
#include "OrvelCapture/ScreenshotWatcher.h"

#include "OrvelCore/Model/PasteboardTypes.h"

#include "support/ScopedEnv.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace orvel {
namespace {

namespace fs = std::filesystem;
namespace Types = PasteboardTypes;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The system time moved by a fixed offset, to make files look older than they are.
class OffsetClock final : public Clock {
public:
    explicit OffsetClock(double seconds) : seconds_(seconds) {}
    Date now() const override { return Clock::system().now().addingSeconds(seconds_); }

private:
    double seconds_;
};

// Encodes a real PNG in memory, because tests compare the pixel size read back from the file with
// the width and height given here.
std::string pngData(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(240, 80, 10));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return encoded.toStdString();
}

// Creates or truncates the file under its final name and then fills it, so a watcher can see it
// before its contents are complete. The stream closes on return, so the data is in the file when
// the next statement runs.
void writeFile(const fs::path& file, std::string_view data) {
    std::ofstream out(file, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> typesOf(const ClipDraft& draft) {
    return draft.items.at(0).types();
}

// Collects drafts from the watcher's thread.
class Drafts {
public:
    // The returned function keeps a pointer to this object, so the collector must outlive every
    // watcher that may still call it.
    ScreenshotWatcher::Callback callback() {
        return [this](ClipDraft draft) {
            const std::scoped_lock lock(mutex_);
            // Pushed under the same lock as the draft, so entry i of both vectors belongs to the
            // same delivery.
            threads_.push_back(std::this_thread::get_id());
            drafts_.push_back(std::move(draft));
            changed_.notify_all();
        };
    }

    // Counts all drafts since the collector was made, not new ones: after one delivery, waiting
    // for the next means passing 2. Returns at once if the count is already reached, and false if
    // the limit runs out first.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return drafts_.size() >= count; });
    }

    // Returns a copy, so a test can read the drafts without the lock while the watcher may still
    // be adding more.
    std::vector<ClipDraft> snapshot() {
        const std::scoped_lock lock(mutex_);
        return drafts_;
    }

    std::vector<std::thread::id> threads() {
        const std::scoped_lock lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ClipDraft> drafts_;
    std::vector<std::thread::id> threads_;
};

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp, and the test body does not run without a usable folder.
        ASSERT_TRUE(temp_.isValid());
        root_ = fs::path(temp_.path().toStdString());
        watched_ = root_ / "watched";
        fs::create_directories(watched_);
        // The system locations point into the temporary folder too.
        fs::create_directories(root_ / "config");
        // Without this entry the watcher would take its system locations from the real user's
        // configuration. The pictures folder it names is not created here.
        writeFile(root_ / "config" / "user-dirs.dirs",
                  "XDG_PICTURES_DIR=\"" + (root_ / "pictures").string() + "\"\n");
    }

    // Starts a watcher whose first extra folder is watched_, ahead of those in the options. It
    // reads timing_ at this point, so a test that needs other timing must change it before the
    // call. A clock passed in should be declared before the watcher, so that it is destroyed after
    // it.
    std::unique_ptr<ScreenshotWatcher> makeWatcher(ScreenshotWatcher::Options options = {},
                                                   const Clock& clock = Clock::system()) {
        options.extraFolders.insert(options.extraFolders.begin(), watched_);
        auto watcher = std::make_unique<ScreenshotWatcher>(std::move(options), clock, timing_);
        // Set before start(), so there is no moment when the watcher runs without a receiver.
        watcher->setOnCapture(drafts_.callback());
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(watcher->start());
        return watcher;
    }

    // Long enough for several rechecks: what has not arrived by then does not come.
    void settle() { std::this_thread::sleep_for(timing_.recheckInterval * 8); }

    // Must stay ahead of config_, whose initializer already asks for this folder's path.
    QTemporaryDir temp_;
    fs::path root_;
    fs::path watched_;
    // Built from temp_ and not root_, which is still empty until SetUp runs.
    test::ScopedEnv config_{"XDG_CONFIG_HOME", (fs::path(temp_.path().toStdString()) / "config").string()};
    // 40 rechecks of 20 ms make 800 ms, well inside the 5 s that waitFor allows by default.
    ScreenshotWatcher::Timing timing_{.recheckInterval = 20ms, .maxRechecks = 40};
    Drafts drafts_;
};

TEST_F(WatcherTest, ScreenshotBecomesADraftOnceAndOtherNamesDoNot) {
    const auto watcher = makeWatcher();
    const std::string png = pngData(4, 3);
    // The two names that must be refused are written first, so by the final count they have had at
    // least as long to show up as the accepted one.
    writeFile(watched_ / "holiday.png", png);
    writeFile(watched_ / "Screenshot from 2024-05-01 10-00-00.txt", "not an image");
    writeFile(watched_ / "Screenshot from 2024-05-01 10-00-00.png", png);
    ASSERT_TRUE(drafts_.waitFor(1));

    // The same path again (deleted and written anew) is not taken up twice.
    fs::remove(watched_ / "Screenshot from 2024-05-01 10-00-00.png");
    writeFile(watched_ / "Screenshot from 2024-05-01 10-00-00.png", png);
    settle();

    const auto drafts = drafts_.snapshot();
    ASSERT_EQ(drafts.size(), 1u);
    const ClipDraft& draft = drafts[0];
    const fs::path file = watched_ / "Screenshot from 2024-05-01 10-00-00.png";
    // The order matters too: the checks below rely on index 1 being the name and index 2 the image
    // bytes.
    EXPECT_THAT(typesOf(draft), ElementsAre(Types::fileURL, Types::string, Types::png));
    ASSERT_EQ(draft.fileURLs.size(), 1u);
    EXPECT_EQ(draft.fileURLs[0].filePath(), file.string());
    const std::string name = file.filename().string();
    // The string representation is the bare file name, not the path.
    EXPECT_EQ(draft.items[0].representations[1].data, Bytes(name.begin(), name.end()));
    EXPECT_EQ(draft.items[0].representations[2].data, Bytes(png.begin(), png.end()));
    EXPECT_TRUE(draft.isScreenshot);
    EXPECT_EQ(draft.hints.pixelWidth, 4);
    EXPECT_EQ(draft.hints.pixelHeight, 3);
    EXPECT_EQ(draft.hints.fileSize, static_cast<std::int64_t>(png.size()));
    EXPECT_EQ(draft.source.appName, "Screenshot");
    EXPECT_NE(drafts_.threads().at(0), std::this_thread::get_id()) << "delivered on the watcher's thread";
}

TEST_F(WatcherTest, HiddenFileRenamedIntoPlaceIsExaminedOnceUnderItsFinalName) {
    const auto watcher = makeWatcher();
    writeFile(watched_ / ".Screenshot_20240501_100000.png", pngData(2, 2));
    // The rename shows the finished file under its visible name in one step. A draft for the
    // hidden name as well would make the count below 2.
    fs::rename(watched_ / ".Screenshot_20240501_100000.png", watched_ / "Screenshot_20240501_100000.png");
    ASSERT_TRUE(drafts_.waitFor(1));
    settle();
    const auto drafts = drafts_.snapshot();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].fileURLs.at(0).lastPathComponent(), "Screenshot_20240501_100000.png");
}

TEST_F(WatcherTest, ScreenCaptureAttributeCountsWhateverTheName) {
    const fs::path file = root_ / "probe.png";
    writeFile(file, "x");
    // The value is one byte, without a terminating zero. Failure means the attribute cannot be set
    // up here, so the test is skipped rather than failed.
    if (::setxattr(file.c_str(), ScreenshotWatcher::screenCaptureAttribute, "1", 1, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes on this file system";
    }
    EXPECT_TRUE(ScreenshotWatcher::isScreenCapture(file));
    // Neither this file nor the next two exist, so the name alone decides. The leading space in
    // the last one shows that the match starts at the first character.
    EXPECT_FALSE(ScreenshotWatcher::isScreenCapture(root_ / "holiday.png"));
    EXPECT_TRUE(ScreenshotWatcher::isScreenCapture(root_ / "Screenshot 2024.png"));
    EXPECT_FALSE(ScreenshotWatcher::isScreenCapture(root_ / " Screenshot 2024.png"));

    const auto watcher = makeWatcher();
    // Prepared outside the watched folder and then renamed in, so the attribute is already there
    // when the watcher first meets the file. Written in place, the file could be judged by its
    // name before setxattr ran.
    const fs::path staged = root_ / "IMG_0001.png";
    writeFile(staged, pngData(2, 2));
    ASSERT_EQ(::setxattr(staged.c_str(), ScreenshotWatcher::screenCaptureAttribute, "1", 1, 0), 0);
    fs::rename(staged, watched_ / "IMG_0001.png");
    ASSERT_TRUE(drafts_.waitFor(1));
}

TEST_F(WatcherTest, WaitsUntilTheFileHasStoppedGrowing) {
    // Wide enough that a busy machine does not pause the writer for a whole interval.
    timing_.recheckInterval = 150ms;
    const auto watcher = makeWatcher();
    const fs::path file = watched_ / "Screen Recording 2024-05-01.mp4";
    {
        std::ofstream out(file, std::ios::binary);
        // Grows faster than the recheck interval for a while.
        for (int i = 0; i < 12; ++i) {
            // Flushing makes the size on disk grow in steps of 1000 bytes instead of all at once
            // on close. Twelve passes give the 12000 expected below; a draft taken too early would
            // report less.
            out << std::string(1000, static_cast<char>('a' + i)) << std::flush;
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(drafts_.waitFor(1));
    const auto drafts = drafts_.snapshot();
    EXPECT_EQ(drafts[0].hints.fileSize, 12000);
    // A video carries no bytes, only where it is and its name.
    EXPECT_THAT(typesOf(drafts[0]), ElementsAre(Types::fileURL, Types::string));
}

TEST_F(WatcherTest, EmptyFileIsDeliveredAfterTheLastRecheck) {
    timing_ = {.recheckInterval = 10ms, .maxRechecks = 5};
    const auto watcher = makeWatcher();
    // Taken before the write, so the measured span covers the whole wait: at least 5 rechecks of
    // 10 ms, or 50 ms.
    const auto start = std::chrono::steady_clock::now();
    writeFile(watched_ / "Screenshot empty.png", "");
    ASSERT_TRUE(drafts_.waitFor(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, timing_.recheckInterval * timing_.maxRechecks);
    const auto drafts = drafts_.snapshot();
    EXPECT_EQ(drafts[0].hints.fileSize, 0);
    // Despite the .png extension there is no image entry, since there are no bytes to carry. The
    // size is still a known 0, unlike that of a missing file.
    EXPECT_THAT(typesOf(drafts[0]), ElementsAre(Types::fileURL, Types::string));
}

TEST_F(WatcherTest, FilesCreatedWellBeforeTheWatcherAreIgnored) {
    struct statx info {};
    const fs::path probe = root_ / "btime-probe";
    writeFile(probe, "x");
    // The call can succeed on a file system without creation times, so the mask bit has to be
    // checked as well.
    if (::statx(AT_FDCWD, probe.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) {
        GTEST_SKIP() << "this file system keeps no creation time";
    }
    {
        // The watcher believes it started 10 s after the file was made.
        const OffsetClock later(10);
        const auto watcher = makeWatcher({}, later);
        writeFile(watched_ / "Screenshot old.png", pngData(2, 2));
        settle();
        EXPECT_TRUE(drafts_.snapshot().empty());
    }
    // Three seconds are still tolerated where ten were not, so the cut-off lies between the two.
    // The block above has ended, so only this watcher is alive.
    const OffsetClock slightlyLater(3);
    const auto watcher = makeWatcher({}, slightlyLater);
    writeFile(watched_ / "Screenshot recent.png", pngData(2, 2));
    ASSERT_TRUE(drafts_.waitFor(1));
}

TEST_F(WatcherTest, MoveIntoCreatesAPrivateFolderAndNeverOverwrites) {
    // Neither data nor Screenshots exists yet, so the watcher has to create both levels.
    const fs::path target = root_ / "data" / "Screenshots";
    ScreenshotWatcher::Options options;
    options.moveInto = target;
    const auto watcher = makeWatcher(options);

    writeFile(watched_ / "Screenshot a.png", pngData(2, 2));
    ASSERT_TRUE(drafts_.waitFor(1));
    // The mask drops the set-id and sticky bits, leaving plain permissions to compare: full access
    // for the owner and none for others. The parent it had to create is held to the same rule.
    EXPECT_EQ(fs::status(root_ / "data").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(target / "Screenshot a.png"));
    EXPECT_FALSE(fs::exists(watched_ / "Screenshot a.png"));

    // Both names must be taken before the new file appears. "Screenshot b.png" and "Screenshot b
    // 2.png" are occupied, so the move ends at "Screenshot b 3.png".
    writeFile(target / "Screenshot b.png", "already here");
    writeFile(target / "Screenshot b 2.png", "also here");
    writeFile(watched_ / "Screenshot b.png", "the second b");
    ASSERT_TRUE(drafts_.waitFor(2));

    const auto drafts = drafts_.snapshot();
    EXPECT_EQ(drafts[0].fileURLs.at(0).filePath(), (target / "Screenshot a.png").string());
    EXPECT_EQ(drafts[1].fileURLs.at(0).filePath(), (target / "Screenshot b 3.png").string());
    std::ifstream kept(target / "Screenshot b.png");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "already here");
}

TEST_F(WatcherTest, FailedMoveCapturesTheFileWhereItIs) {
    // A regular file in the middle of the path makes creating the folder fail for any user, even
    // one whom permissions would not stop.
    const fs::path blocker = root_ / "not-a-folder";
    writeFile(blocker, "x");
    ScreenshotWatcher::Options options;
    options.moveInto = blocker / "Screenshots";
    const auto watcher = makeWatcher(options);
    writeFile(watched_ / "Screenshot c.png", pngData(2, 2));
    ASSERT_TRUE(drafts_.waitFor(1));
    EXPECT_EQ(drafts_.snapshot()[0].fileURLs.at(0).filePath(), (watched_ / "Screenshot c.png").string());
}

// Calls the static draft() on files in root_, which no watcher observes, so no timing is involved.
TEST_F(WatcherTest, DraftTypesImageBytesByExtensionWithinTheLimit) {
    struct Case {
        const char* name;
        std::string data;
        std::int64_t limit;
        std::vector<std::string_view> types;
        // Whether a pixel size is expected. It is true only for the rows with real PNG data; the
        // other contents are placeholders that cannot be read as images.
        bool sized;
    };
    const std::string png = pngData(5, 4);
    // The limit is inclusive: a file of exactly that size keeps its bytes, and one byte less drops
    // them. Big.png still reports its pixel size, so that does not depend on carrying the bytes.
    const std::vector<Case> cases = {
        {"Shot.png", png, 1 << 20, {Types::fileURL, Types::string, Types::png}, true},
        {"Shot.PNG", png, 1 << 20, {Types::fileURL, Types::string, Types::png}, true},
        {"Big.png", png, static_cast<std::int64_t>(png.size()) - 1, {Types::fileURL, Types::string}, true},
        {"Edge.png",
         png,
         static_cast<std::int64_t>(png.size()),
         {Types::fileURL, Types::string, Types::png},
         true},
        {"Shot.jpg", "jpeg bytes", 1 << 20, {Types::fileURL, Types::string, Types::jpeg}, false},
        {"Shot.heic", "heic bytes", 1 << 20, {Types::fileURL, Types::string, Types::heic}, false},
        {"Shot.gif", "GIF89a", 1 << 20, {Types::fileURL, Types::string, "com.compuserve.gif"}, false},
        {"Shot.tiff", "II*", 1 << 20, {Types::fileURL, Types::string, Types::tiff}, false},
        {"Shot.pdf", "%PDF-1.4", 1 << 20, {Types::fileURL, Types::string}, false},
        {"Shot.mov", "moov", 1 << 20, {Types::fileURL, Types::string}, false},
    };
    for (const Case& c : cases) {
        const fs::path file = root_ / c.name;
        writeFile(file, c.data);
        const auto draft = ScreenshotWatcher::draft(file, c.limit, Date{1000});
        ASSERT_TRUE(draft) << c.name;
        EXPECT_THAT(typesOf(*draft), ::testing::ElementsAreArray(c.types)) << c.name;
        EXPECT_EQ(draft->hints.pixelWidth.has_value(), c.sized) << c.name;
        EXPECT_EQ(draft->hints.fileSize, static_cast<std::int64_t>(c.data.size())) << c.name;
        EXPECT_EQ(draft->capturedAt, Date{1000});
        EXPECT_EQ(draft->plainText, std::nullopt);
        EXPECT_TRUE(draft->isScreenshot);
    }
    // A file that has gone still yields a draft with its location and name, but its size is unset
    // rather than 0.
    const auto vanished = ScreenshotWatcher::draft(root_ / "gone.png", 1 << 20, Date{});
    ASSERT_TRUE(vanished);
    EXPECT_THAT(typesOf(*vanished), ElementsAre(Types::fileURL, Types::string));
    EXPECT_EQ(vanished->hints.fileSize, std::nullopt);
}

TEST_F(WatcherTest, SystemLocationsComeFromUserDirs) {
    const test::ScopedEnv home("HOME", "/home/tester");
    // Removed first because this variable is itself a source of the location, as the last case
    // shows. A value from the real session could otherwise disturb the file cases.
    const test::ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
    // Rewrites the file before each query, so the result must reflect the contents at the time of
    // the call.
    const auto locations = [&](std::string_view file) {
        writeFile(root_ / "config" / "user-dirs.dirs", file);
        return ScreenshotWatcher::systemLocations();
    };
    EXPECT_THAT(locations("# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"),
                ElementsAre("/home/tester/Bilder/Screenshots", "/home/tester/Bilder"));
    EXPECT_THAT(locations("XDG_PICTURES_DIR=\"/srv/pics\"\n"),
                ElementsAre("/srv/pics/Screenshots", "/srv/pics"));
    // With no pictures entry, the home folder itself takes its place, and the Screenshots
    // subfolder is still listed before it.
    EXPECT_THAT(locations("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"),
                ElementsAre("/home/tester/Screenshots", "/home/tester"));
    const test::ScopedEnv fromEnvironment("XDG_PICTURES_DIR", "/media/pics");
    EXPECT_THAT(locations(""), ElementsAre("/media/pics/Screenshots", "/media/pics"));
}

TEST_F(WatcherTest, EachFolderIsWatchedOnce) {
    ScreenshotWatcher::Options options;
    // Only one of the four entries adds a folder: the first and last repeat system locations, and
    // the third is the second spelled differently. Paths are therefore compared after ".." , "."
    // and trailing slashes are resolved.
    options.extraFolders = {root_ / "pictures", root_ / "extra", root_ / "extra" / ".." / "extra/",
                            root_ / "pictures" / "Screenshots" / "."};
    const ScreenshotWatcher watcher(options);
    EXPECT_THAT(watcher.folders(),
                ElementsAre(root_ / "pictures" / "Screenshots", root_ / "pictures", root_ / "extra"));
}

TEST_F(WatcherTest, StopAndStartKeepWhatWasSeen) {
    auto watcher = makeWatcher();
    writeFile(watched_ / "Screenshot once.png", pngData(2, 2));
    ASSERT_TRUE(drafts_.waitFor(1));
    watcher->stop();
    EXPECT_FALSE(watcher->isRunning());
    // Not delivered now, and not after the restart either: the final count of 2 leaves no room for
    // it.
    writeFile(watched_ / "Screenshot while stopped.png", pngData(2, 2));
    settle();
    EXPECT_EQ(drafts_.snapshot().size(), 1u);

    ASSERT_TRUE(watcher->start());
    // The path was delivered before the stop, so writing it anew must stay without effect. This
    // shows that the record of seen paths survives stop() and start().
    fs::remove(watched_ / "Screenshot once.png");
    writeFile(watched_ / "Screenshot once.png", pngData(2, 2));
    writeFile(watched_ / "Screenshot after.png", pngData(2, 2));
    ASSERT_TRUE(drafts_.waitFor(2));
    settle();
    const auto drafts = drafts_.snapshot();
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[1].fileURLs.at(0).lastPathComponent(), "Screenshot after.png");
}

} // namespace
} // namespace orvel
