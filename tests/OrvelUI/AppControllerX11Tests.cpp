// The controller on the real desktop under Xvfb: the X11 clipboard driven by xclip, the global
// shortcut pressed with xdotool and held by another X client, and the settings' editors for
// the shortcut and the ignored applications driven as a user does.
#include "AppTestSupport.h"

#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Settings/AppListEditor.h"
#include "OrvelUI/Settings/ApplicationPicker.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/ShortcutRecorder.h"
#include "OrvelUI/Shared/SecondaryButton.h"

#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace orvel {
namespace {

using namespace std::chrono_literals;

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

// A top-level window of another client with its own WM_CLASS, made active by the window manager.
class ForeignWindow {
public:
    ForeignWindow(std::string_view instance, std::string_view windowClass) : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 100, 240, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        std::string value = std::string(instance) + '\0' + std::string(windowClass) + '\0';
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~ForeignWindow() { xcb_disconnect(c_); }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    void activate() const {
        EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                     QString::number(window_)}),
                  0);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_;
};

// The X key codes of "v" and "t" on Xvfb's US layout, and modifier masks.
constexpr xcb_keycode_t keyV = 55;
constexpr xcb_keycode_t keyT = 28;
constexpr std::uint16_t superShift = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

class AppControllerX11Test : public ::testing::Test {
protected:
    std::unique_ptr<AppController> running(std::unique_ptr<ActiveWindow> activeWindow = nullptr) {
        auto environment = test::fakeDesktop(folder / "data", folder / "config", probe);
        environment.pasteboard = std::make_unique<X11Pasteboard>();
        environment.hotKeys = std::make_unique<X11GlobalHotKeys>();
        if (activeWindow) {
            environment.activeWindow = std::move(activeWindow);
        }
        auto controller = std::make_unique<AppController>(std::move(environment));
        controller->panel.show = [this] { ++panelShows; };
        EXPECT_TRUE(controller->launch());
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));
        return controller;
    }
    // Copies as another application and waits until the controller's monitor has looked at the
    // copy, so that what the test changes next (a pause, the active window) comes after it.
    static void copyChecked(AppController& controller, const std::string& text) {
        const auto before = controller.pasteboard().changeCount();
        xclipCopy(text);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return controller.pasteboard().changeCount() != before && !controller.monitor()->hasTimerRunning(); },
            5000))
            << text;
    }
    static std::vector<std::string> titles(const AppController& controller) {
        std::vector<std::string> all;
        for (const ClipHeader& header : controller.library()->headers()) {
            all.push_back(header.title);
        }
        return all;
    }

    // Copies made in windows of other clients (instance, class, text), each active in turn and
    // each judged (kept or skipped) before the next, so that none collapses into the next; the
    // history's titles once the last one is stored.
    struct CopyIn {
        std::string_view instance;
        std::string_view windowClass;
        std::string text;
    };
    static std::vector<std::string> copiesFrom(AppController& controller, const std::vector<CopyIn>& copies) {
        std::size_t skipped = 0;
        controller.monitor()->onSkip = [&skipped](PrivacyGate::Reason) { ++skipped; };
        std::vector<std::unique_ptr<ForeignWindow>> windows;
        for (const CopyIn& copy : copies) {
            const std::size_t judged = skipped + titles(controller).size();
            windows.push_back(std::make_unique<ForeignWindow>(copy.instance, copy.windowClass));
            windows.back()->activate();
            xclipCopy(copy.text);
            EXPECT_TRUE(QTest::qWaitFor([&] { return skipped + titles(controller).size() > judged; }, 5000))
                << copy.text << " was never judged";
        }
        controller.monitor()->onSkip = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::ranges::count(titles(controller), copies.back().text) == 1; }, 5000));
        return titles(controller);
    }

    // The settings window on a section, active, as the user has it in front of them.
    static SettingsWindow& settingsOn(AppController& controller, const std::string& section) {
        controller.openSettings(section);
        SettingsWindow& window = *controller.settings()->window();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 5000));
        return window;
    }

    test::TempFolder folder;
    test::AppProbe probe;
    int panelShows = 0;
};

TEST_F(AppControllerX11Test, PausedCopiesAreNeverCapturedAndTheNextCopyIs) {
    auto controller = running();
    xclipCopy("before the pause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(*controller) == std::vector<std::string>{"before the pause"}; }, 5000));

    controller->pause(0);
    copyChecked(*controller, "paused one");
    copyChecked(*controller, "paused two");
    controller->resume();
    QTest::qWait(300); // a paused copy taken in at the resume would have landed by now
    EXPECT_EQ(titles(*controller), std::vector<std::string>{"before the pause"});

    xclipCopy("after the pause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(*controller).size() == 2; }, 5000));
    EXPECT_EQ(titles(*controller), (std::vector<std::string>{"after the pause", "before the pause"}));
}

TEST_F(AppControllerX11Test, SuperShiftVTogglesThePanelAndANewShortcutFreesTheOldOne) {
    auto controller = running();
    ASSERT_TRUE(controller->hasPanelHotKey());
    xdotoolKey(QStringLiteral("super+shift+v"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShows == 1; }, 5000));

    // Ctrl+Alt+P: command = Ctrl, option = Alt.
    // The controller takes a changed setting in on its next turn and says when it has.
    QSignalSpy applied(controller.get(), &AppController::preferencesApplied);
    controller->preferences().setShortcut({35, Shortcut::ctrl | Shortcut::alt, "Ctrl+Alt+P"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() > 0; }, 5000));
    ASSERT_TRUE(controller->hasPanelHotKey());
    xdotoolKey(QStringLiteral("ctrl+alt+p"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShows == 2; }, 5000));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles(*controller).size() == 1; }, 5000));
}

TEST_F(AppControllerX11Test, ARecordedShortcutOpensThePanelAndTheOldOneNoLonger) {
    auto controller = running();
    ASSERT_TRUE(controller->hasPanelHotKey());
    SettingsWindow& window = settingsOn(*controller, "general");
    auto* recorder = window.findChild<ShortcutRecorder*>();
    ASSERT_NE(recorder, nullptr);

    // While it listens our own shortcut is given back: pressing it records it, the panel stays shut.
    recorder->button().click();
    ASSERT_TRUE(controller->hotKeysSuspended());
    EXPECT_FALSE(controller->hasPanelHotKey());
    xdotoolKey(QStringLiteral("super+shift+v"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->isRecording(); }, 5000));
    EXPECT_EQ(panelShows, 0);
    EXPECT_EQ(controller->preferences().shortcut(), Shortcut::defaultShortcut());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->hasPanelHotKey(); }, 5000));

    // A chord the window manager or another program holds is refused, and listening goes on.
    OtherClient other;
    ASSERT_TRUE(other.grab(keyT, ctrlAlt));
    recorder->button().click();
    xdotoolKey(QStringLiteral("ctrl+alt+t"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->note().isEmpty(); }, 5000));
    EXPECT_EQ(recorder->note(), QStringLiteral("Ctrl+Alt+T is taken by another app."));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(controller->preferences().shortcut(), Shortcut::defaultShortcut());

    QSignalSpy applied(controller.get(), &AppController::preferencesApplied);
    xdotoolKey(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->isRecording(); }, 5000));
    EXPECT_EQ(controller->preferences().shortcut(), (Shortcut{40, Shortcut::ctrl | Shortcut::alt, "Ctrl+Alt+K"}));
    EXPECT_EQ(recorder->button().text(), QStringLiteral("Ctrl+Alt+K"));
    // Held again once the controller has taken the new shortcut in, on its next turn.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return applied.count() > 0 && controller->hasPanelHotKey() && !controller->hotKeysSuspended(); }, 5000));

    xdotoolKey(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShows == 1; }, 5000));
    xdotoolKey(QStringLiteral("super+shift+v"));
    QTest::qWait(300);
    EXPECT_EQ(panelShows, 1) << "the old shortcut still opens the panel";
    EXPECT_TRUE(other.grab(keyV, superShift)) << "the old shortcut is still held";
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(AppControllerX11Test, AnApplicationAddedToTheIgnoredListIsNotCapturedFrom) {
    const std::filesystem::path apps = folder / "applications";
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "org.example.Fixture.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=fixture\nStartupWMClass=FixtureNotes\n";
    auto controller = running(std::make_unique<X11ActiveWindow>(DesktopEntryIndex({apps})));
    // The picker as the user drives it: search, the first match, Add.
    controller->wireSettings = [apps](SettingsContext& context) {
        context.chooseApplications = [apps](QWidget* parent, bool several) {
            ApplicationPicker::Options options;
            options.multiple = several;
            options.folders = {apps};
            ApplicationPicker picker(std::move(options), parent);
            picker.show();
            EXPECT_TRUE(QTest::qWaitFor([&] { return picker.isLoaded(); }, 5000));
            picker.search().setText(QStringLiteral("fixture"));
            EXPECT_TRUE(picker.addButton().isEnabled());
            picker.addButton().click();
            return picker.chosen();
        };
    };
    SettingsWindow& window = settingsOn(*controller, "privacy");
    AppListEditor* ignored = nullptr;
    for (AppListEditor* editor : window.findChildren<AppListEditor*>()) {
        if (editor->accessibleName() == QStringLiteral("Ignored apps")) {
            ignored = editor;
        }
    }
    ASSERT_NE(ignored, nullptr);
    ignored->addButton().click();
    ASSERT_TRUE(controller->preferences().excludedBundleIDs().contains("org.example.Fixture"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->monitor()->gate.excludedBundleIDs.contains("org.example.Fixture"); },
                                5000));

    EXPECT_EQ(copiesFrom(*controller, {{"fixture", "FixtureNotes", "typed in the ignored app"},
                                       {"other", "OtherNotes", "typed elsewhere"}}),
              std::vector<std::string>{"typed elsewhere"});
    EXPECT_EQ(controller->library()->headers().front().source.bundleID, "OtherNotes");
}

// A fresh profile ignores the password managers of this system: a KeePassXC window known only by
// its window class (no desktop entry installed) is never copied from.
TEST_F(AppControllerX11Test, OnAFreshProfileCopiesFromAPasswordManagerWindowAreNotStored) {
    const std::filesystem::path apps = folder / "no-applications";
    std::filesystem::create_directories(apps);
    auto controller = running(std::make_unique<X11ActiveWindow>(DesktopEntryIndex({apps})));

    EXPECT_EQ(copiesFrom(*controller, {{"keepassxc", "KeePassXC", "correct horse battery staple"},
                                       {"gedit", "Gedit", "typed in the editor"}}),
              std::vector<std::string>{"typed in the editor"});
}

} // namespace
} // namespace orvel
