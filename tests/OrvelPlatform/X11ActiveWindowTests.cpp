/*
 * Checks, with an X server and window manager running, which application X11ActiveWindow reports
 * as frontmost, how a desktop entry names it, and whether activate() brings a given window
 * forward. The fixture's tests build a DesktopEntryIndex from a temporary directory, show a
 * focused Qt window and then poll until that window is reported. The two tests without the fixture
 * show no window: one names a display that cannot be reached, the other asks about a window id
 * that does not exist.
 */
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "X11TestSupport.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::deadlineMs;

// What Qt puts into WM_CLASS: the program's name as instance, the application name as class.
constexpr std::string_view windowClass = "tavra-keys-test";

class X11ActiveWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The random number and the process id keep repeated or parallel runs from sharing a
        // directory, which TearDown removes with everything in it.
        applications_ = fs::temp_directory_path() / ("tavra-apps-" + std::to_string(std::random_device{}()) +
                                                     "-" + std::to_string(::getpid()));
        fs::create_directories(applications_);
    }
    void TearDown() override { fs::remove_all(applications_); }

    // The group header is written here, so `body` holds only the keys after it. The stream is a
    // temporary that closes at the end of the statement, so the file is complete before the caller
    // goes on.
    void writeEntry(std::string_view fileName, std::string_view body) const {
        std::ofstream(applications_ / fileName) << "[Desktop Entry]\nType=Application\n" << body;
    }

    // Waits until the window manager reports `window` as active.
    static std::optional<RunningApplication> frontmostOnceActive(X11ActiveWindow& active,
                                                                 const QWidget& window) {
        std::optional<RunningApplication> app;
        const bool isActive = QTest::qWaitFor(
            [&] {
                // Focus changes take effect asynchronously, so the question is repeated until the
                // answer carries this window's id; `app` keeps the last answer.
                app = active.frontmostApplication();
                return app && app->window == window.winId();
            },
            deadlineMs);
        return isActive ? app : std::nullopt;
    }

    fs::path applications_;
};

TEST_F(X11ActiveWindowTest, FrontmostIsOurOwnWindowNamedByItsDesktopEntry) {
    writeEntry("org.example.TavraKeysTest.desktop", "Name=Tavra Keys Test\nName[de]=Tavra-Tastentest\n"
                                                    "Icon=tavra-keys\nStartupWMClass=" +
                                                        std::string(windowClass) + "\n");
    X11ActiveWindow active(DesktopEntryIndex({applications_}, "de_DE.UTF-8"));
    QWidget window;
    QLineEdit edit(&window);
    ASSERT_TRUE(test::showFocused(window, edit));

    const auto app = frontmostOnceActive(active, window);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->window, window.winId());
    EXPECT_EQ(app->processIdentifier, ::getpid());
    // The identifier is the entry's file name without .desktop, and the de_DE locale selects
    // Name[de] over Name.
    EXPECT_EQ(app->bundleIdentifier, "org.example.TavraKeysTest");
    EXPECT_EQ(app->localizedName, "Tavra-Tastentest");
    EXPECT_EQ(app->iconName, "tavra-keys");
}

TEST_F(X11ActiveWindowTest, WithoutADesktopEntryTheWindowClassIdentifiesTheApplication) {
    writeEntry("unrelated.desktop", "Name=Unrelated\nStartupWMClass=Unrelated\n");
    X11ActiveWindow active(DesktopEntryIndex({applications_}, "C"));
    QWidget window;
    QLineEdit edit(&window);
    ASSERT_TRUE(test::showFocused(window, edit));

    const auto app = frontmostOnceActive(active, window);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, ::getpid());
    EXPECT_EQ(app->bundleIdentifier, windowClass);
    EXPECT_EQ(app->localizedName, windowClass);
    EXPECT_EQ(app->iconName, std::nullopt);
}

TEST_F(X11ActiveWindowTest, ActivationBringsTheTargetWindowForward) {
    X11ActiveWindow active(DesktopEntryIndex({applications_}, "C"));
    QWidget target;
    QLineEdit targetEdit(&target);
    target.setWindowTitle("target");
    ASSERT_TRUE(test::showFocused(target, targetEdit));
    const auto targetApp = frontmostOnceActive(active, target);
    ASSERT_TRUE(targetApp);

    QWidget other;
    QLineEdit otherEdit(&other);
    other.setWindowTitle("other");
    other.move(400, 300);
    ASSERT_TRUE(test::showFocused(other, otherEdit));
    // Without this wait the target could still be the active window, and the last checks would
    // pass even if activate() did nothing.
    ASSERT_TRUE(frontmostOnceActive(active, other));

    ASSERT_TRUE(active.activate(*targetApp));
    EXPECT_TRUE(frontmostOnceActive(active, target));
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.isActiveWindow(); }, deadlineMs));
}

TEST(X11ActiveWindow, WithoutADisplayThereIsNoFrontmostApplication) {
    X11ActiveWindow active(DesktopEntryIndex({}, "C"), std::string(":9999"));
    EXPECT_FALSE(active.frontmostApplication());
    RunningApplication someWindow;
    someWindow.window = 42;
    EXPECT_FALSE(active.activate(someWindow));
    EXPECT_FALSE(active.application(42));
}

TEST(X11ActiveWindow, AWindowThatIsGoneHasNoClassOrProcess) {
    X11ActiveWindow active(DesktopEntryIndex({}, "C"));
    const auto app = active.application(0x7ffffff0); // no such window
    // A window id that does not exist still gives a result, with its fields left empty; an
    // unreachable display, as in the test above, gives no result at all.
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, std::nullopt);
    EXPECT_EQ(app->bundleIdentifier, std::nullopt);
}

} // namespace
} // namespace orvel
