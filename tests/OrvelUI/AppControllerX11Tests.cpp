// The controller on the real desktop under Xvfb: the X11 clipboard driven by xclip, the global
// shortcut pressed with xdotool and held by another X client.
#include "AppTestSupport.h"

#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "support/EventLoopWait.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

void xclipCopy(const std::string& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(text.data(), static_cast<qint64>(text.size()));
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(5000));
}

void xdotoolKey(const QString& chord) {
    EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), chord}), 0);
}

// Another X client holding a key grab on the root window.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool grab(xcb_keycode_t key, std::uint16_t mask) {
        const auto cookie =
            xcb_grab_key_checked(c_, 1, root_, mask, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c_, cookie), &std::free);
        return !error;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

// The X key code of "v" on Xvfb's US layout, and Super+Shift.
constexpr xcb_keycode_t keyV = 55;
constexpr std::uint16_t superShift = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;

class AppControllerX11Test : public ::testing::Test {
protected:
    std::unique_ptr<AppController> running() {
        auto environment = test::fakeDesktop(folder / "data", folder / "config", probe);
        environment.pasteboard = std::make_unique<X11Pasteboard>();
        environment.hotKeys = std::make_unique<X11GlobalHotKeys>();
        auto controller = std::make_unique<AppController>(std::move(environment));
        controller->panel.show = [this] { ++panelShows; };
        EXPECT_TRUE(controller->launch());
        EXPECT_TRUE(waitUntil([&] { return controller->isCaptureReady(); }, 5s));
        return controller;
    }
    static std::vector<std::string> titles(const AppController& controller) {
        std::vector<std::string> all;
        for (const ClipHeader& header : controller.library()->headers()) {
            all.push_back(header.title);
        }
        return all;
    }

    test::TempFolder folder;
    test::AppProbe probe;
    int panelShows = 0;
};

TEST_F(AppControllerX11Test, PausedCopiesAreNeverCapturedAndTheNextCopyIs) {
    auto controller = running();
    xclipCopy("before the pause");
    ASSERT_TRUE(waitUntil([&] { return titles(*controller) == std::vector<std::string>{"before the pause"}; }, 5s));

    controller->pause(0);
    xclipCopy("paused one");
    xclipCopy("paused two");
    test::pumpFor(300ms);
    controller->resume();
    test::pumpFor(300ms);
    EXPECT_EQ(titles(*controller), std::vector<std::string>{"before the pause"});

    xclipCopy("after the pause");
    ASSERT_TRUE(waitUntil([&] { return titles(*controller).size() == 2; }, 5s));
    EXPECT_EQ(titles(*controller), (std::vector<std::string>{"after the pause", "before the pause"}));
}

TEST_F(AppControllerX11Test, SuperShiftVTogglesThePanelAndANewShortcutFreesTheOldOne) {
    auto controller = running();
    ASSERT_TRUE(controller->hasPanelHotKey());
    xdotoolKey(QStringLiteral("super+shift+v"));
    ASSERT_TRUE(waitUntil([&] { return panelShows == 1; }, 5s));

    // Ctrl+Alt+P: command = Ctrl, option = Alt.
    controller->preferences().setShortcut({35, Shortcut::command | Shortcut::option, "Ctrl+Alt+P"});
    test::pumpFor(100ms);
    ASSERT_TRUE(controller->hasPanelHotKey());
    xdotoolKey(QStringLiteral("ctrl+alt+p"));
    ASSERT_TRUE(waitUntil([&] { return panelShows == 2; }, 5s));
    OtherClient other;
    EXPECT_TRUE(other.grab(keyV, superShift)) << "the old shortcut is still held";
}

TEST_F(AppControllerX11Test, AShortcutHeldByAnotherClientIsToldAndCaptureGoesOn) {
    OtherClient other;
    ASSERT_TRUE(other.grab(keyV, superShift));
    auto controller = running();
    EXPECT_FALSE(controller->hasPanelHotKey());
    ASSERT_EQ(probe.notices.size(), 1u);
    EXPECT_TRUE(probe.notices[0].contains(QStringLiteral("used by another application")));

    xclipCopy("captured all the same");
    EXPECT_TRUE(waitUntil([&] { return titles(*controller).size() == 1; }, 5s));
}

} // namespace
} // namespace orvel
