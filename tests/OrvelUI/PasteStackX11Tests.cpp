// The Paste Stack on a real X server (scripts/x11-session.sh: Xvfb, openbox): the real clipboard,
// Ctrl+V grabbed on the root window, Ctrl+V typed back through XTest, the clipboard monitor
// handing copies over, and a text window of ours as the application pasted into. xdotool and
// XTest press keys as a user would; xclip is another application copying.
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelPlatform/X11TestSupport.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelUI/Stack/StackHUD.h"
#include "X11Tools.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Entry = PasteStackController::Entry;

constexpr int deadlineMs = 8000;

ClipItem textItem(const std::string& text) {
    return ClipItem{{{"public.utf8-plain-text", Bytes(text.begin(), text.end())}}};
}

std::vector<Entry> entries(std::initializer_list<std::string> texts) {
    std::vector<Entry> list;
    for (const std::string& text : texts) {
        list.push_back({text, {textItem(text)}, std::nullopt});
    }
    return list;
}

QString clipboardText() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

class PasteStackX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        monitor = std::make_unique<PasteboardMonitor>(
            pasteboard, PrivacyGate({}, false), PasteboardReader(), [this] { return windows.frontmostApplication(); },
            [] { return PasteboardAccess::unrestricted; });
        // As the application wires it: the library first (none here), then the stack.
        monitor->onCapture = [this](ClipDraft draft) {
            ++captures;
            stack.append(draft);
        };
        monitor->start();
        stack.didWritePasteboard = [this] { monitor->acknowledgeCurrentContents(); };
        stack.toast = [this](const QString& message, std::string_view) { toasts.push_back(message); };
        hud.follow(stack);
        probe.move(120, 400);
        ASSERT_TRUE(probe.showFocused());
    }
    void TearDown() override {
        stack.end();
        for (const KeySym held : {XK_Control_L, XK_v}) {
            if (user.isDown(held)) {
                user.up(held);
            }
        }
    }

    bool typed(const QString& text) {
        return QTest::qWaitFor([&] { return probe.text() == text; }, deadlineMs);
    }
    void pressCtrlV(int times, int delayMs) {
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)};
        for (int i = 0; i < times; ++i) {
            arguments << QStringLiteral("ctrl+v");
        }
        test::xdotool(arguments);
    }

    X11Pasteboard pasteboard;
    X11GlobalHotKeys hotKeys;
    X11KeyPoster keys;
    X11ActiveWindow windows;
    std::unique_ptr<PasteboardMonitor> monitor;
    PasteStackController stack{pasteboard, hotKeys, keys, windows};
    StackHUD hud;
    test::ProbeWindow<QLineEdit> probe{QSize(420, 80)};
    test::FakeUser user;
    std::vector<QString> toasts;
    int captures = 0;
};

TEST_F(PasteStackX11Test, APreparedStackIsPastedByThreeQuickPressesInOrderAndTheClipboardComesBack) {
    ASSERT_TRUE(test::xclipCopy("what the user had copied"));
    // Seen by the monitor, as any copy made before a stack starts has been.
    ASSERT_TRUE(QTest::qWaitFor([&] { return captures == 1; }, deadlineMs));
    stack.start(entries({"alpha ", "bravo ", "charlie "}));
    ASSERT_TRUE(stack.isActive());
    ASSERT_TRUE(hud.isShown());
    EXPECT_FALSE(hud.window()->isActiveWindow()) << "the card never takes the keyboard";

    pressCtrlV(3, 60);
    ASSERT_TRUE(typed("alpha bravo charlie ")) << probe.text().toStdString();
    EXPECT_EQ(stack.hotKeyPresses(), 3);

    // Restored 1.4 s after the last entry was pasted, not before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.queue().isFinished(); }, deadlineMs));
    QElapsedTimer sinceLast;
    sinceLast.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, deadlineMs));
    const qint64 ended = sinceLast.elapsed();
    EXPECT_GE(ended, 1300);
    std::printf("ended %lld ms after the last entry\n", static_cast<long long>(ended));
    ASSERT_TRUE(QTest::qWaitFor([] { return clipboardText() == "what the user had copied"; }, deadlineMs));
    EXPECT_FALSE(hud.isShown());

    // Ctrl+V is the application's own again: one paste of the restored clipboard.
    pressCtrlV(1, 0);
    EXPECT_TRUE(typed("alpha bravo charlie what the user had copied")) << probe.text().toStdString();
    EXPECT_EQ(stack.hotKeyPresses(), 3);
}

TEST_F(PasteStackX11Test, CopiesCollectedWhileTheStackRunsArePastedInTheOrderTheyWereCopied) {
    stack.toggle();
    ASSERT_TRUE(stack.isActive());
    for (const std::string copy : {"A", "B", "C"}) {
        const auto before = stack.queue().total();
        ASSERT_TRUE(test::xclipCopy(copy));
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack.queue().total() == before + 1; }, deadlineMs)) << copy;
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return clipboardText() == "A"; }, deadlineMs)) << clipboardText().toStdString();
    pressCtrlV(3, 60);
    ASSERT_TRUE(typed("ABC")) << probe.text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, deadlineMs));
    EXPECT_EQ(probe.text(), "ABC");
}

TEST_F(PasteStackX11Test, ACopyRightAfterTheLastPasteKeepsTheStackRunning) {
    stack.start(entries({"first "}));
    pressCtrlV(1, 0);
    ASSERT_TRUE(typed("first "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.isEndScheduled(); }, deadlineMs));
    ASSERT_TRUE(test::xclipCopy("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.queue().total() == 2; }, deadlineMs));
    QTest::qWait(1600); // past the end the last paste had scheduled
    ASSERT_TRUE(stack.isActive());
    pressCtrlV(1, 0);
    ASSERT_TRUE(typed("first second")) << probe.text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, deadlineMs));
}

TEST_F(PasteStackX11Test, TenPressesFiftyMillisecondsApartPasteTenEntriesOnceEachInOrder) {
    std::vector<Entry> list;
    QString expected;
    for (int i = 0; i < 10; ++i) {
        const std::string text = std::to_string(i) + ".";
        list.push_back({text, {textItem(text)}, std::nullopt});
        expected += QString::fromStdString(text);
    }
    stack.start(std::move(list));
    // When each entry reaches the clipboard, from the first press; printed, not asserted.
    QElapsedTimer clock;
    std::vector<std::pair<qint64, QString>> written;
    const auto connection = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
        written.emplace_back(clock.elapsed(), clipboardText());
    });
    // Ctrl held throughout, V tapped ten times, as a user pastes a stack.
    user.down(XK_Control_L);
    clock.start();
    for (int i = 0; i < 10; ++i) {
        user.down(XK_v);
        user.up(XK_v);
        QTest::qWait(50);
    }
    user.up(XK_Control_L);
    ASSERT_TRUE(typed(expected)) << probe.text().toStdString();
    EXPECT_EQ(stack.hotKeyPresses(), 10);
    QObject::disconnect(connection);
    for (const auto& [ms, text] : written) {
        std::printf("%lld ms after the first press the clipboard holds %s\n", static_cast<long long>(ms),
                    text.toStdString().c_str());
    }
}

TEST_F(PasteStackX11Test, CtrlHeldDownWithVRepeatingPastesOnceUntilVIsLetGo) {
    user.setAutoRepeat(150, 25);
    stack.start(entries({"one ", "two ", "three "}));
    user.down(XK_Control_L);
    user.down(XK_v);
    QTest::qWait(700); // V repeats all this time
    user.up(XK_v);
    ASSERT_TRUE(typed("one ")) << probe.text().toStdString();
    QTest::qWait(800);
    EXPECT_EQ(probe.text(), "one ");
    user.down(XK_v);
    user.up(XK_v);
    user.up(XK_Control_L);
    EXPECT_TRUE(typed("one two ")) << probe.text().toStdString();
}

TEST_F(PasteStackX11Test, CtrlVHeldByAnotherClientInOneLockStateKeepsTheStackFromStarting) {
    // Another client holds Ctrl+V with Caps Lock on only: our other three grabs are given back.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const auto keyV = static_cast<xcb_keycode_t>(user.key(XK_v));
    const auto cookie = xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK, keyV,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(xcb_request_check(other, cookie), nullptr);

    stack.start(entries({"never"}));
    EXPECT_FALSE(stack.isActive());
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], PasteStackController::hotKeyTakenMessage());
    // Ctrl+V without Caps Lock is nobody's: the application pastes as usual.
    QApplication::clipboard()->setText(QStringLiteral("plain paste"));
    pressCtrlV(1, 0);
    EXPECT_TRUE(typed("plain paste")) << probe.text().toStdString();
    xcb_disconnect(other);
}

} // namespace
} // namespace orvel
