/*
 * Registers global hot keys with the X server, presses chords through a fake user and counts the
 * handler calls, which are awaited in the Qt event loop. Where a press must not fire, a second
 * registered chord is pressed after it and awaited: the events come in order, so once the second
 * handler has run, the earlier press has been dealt with. OtherClient opens a connection of its
 * own and grabs the same keys, which shows from outside which grabs a registration holds, refuses
 * or has given back.
 */
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "X11TestSupport.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvel {
namespace {

using namespace KeyCodes;
using test::deadlineMs;

// The key codes of the chords these tests use (J, K, L: no window manager binds them).
constexpr std::uint16_t keyJ = 38;
constexpr std::uint16_t keyK = 40;
constexpr std::uint16_t keyL = 37;

// Another X client, to hold grabs of its own.
class OtherClient {
public:
    // A null display name makes xcb read DISPLAY, so this client joins the same server as the code
    // under test. The grabs go on the root window of the first screen.
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // True when the grab succeeded.
    bool grab(xcb_keycode_t key, std::uint16_t mask) {
        // The server refuses a grab with an error when another client holds the same key and
        // modifiers on this window. The checked request keeps that error for xcb_request_check,
        // which waits for the server's verdict, so the result is final on return.
        const auto cookie =
            xcb_grab_key_checked(c_, 1, root_, mask, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The error is allocated with malloc and is null on success, hence std::free as the
        // deleter.
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c_, cookie),
                                                                         &std::free);
        return !error;
    }

    // Gives back every grab of the key, and waits until the server has done so.
    void ungrab(xcb_keycode_t key) {
        xcb_ungrab_key(c_, key, root_, XCB_MOD_MASK_ANY);
        // The server handles one client's requests in order, so a reply to this harmless query
        // proves that the ungrab before it is done.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr std::uint16_t numLock = XCB_MOD_MASK_2;

class X11GlobalHotKeysTest : public testing::Test {
protected:
    void TearDown() override {
        // Keys pressed through the fake user stay down when a test stops early, and would then
        // change the chords of the next test.
        for (const KeySym held : {XK_Shift_L, XK_Super_L, XK_Control_L, XK_Alt_L, XK_j, XK_k, XK_l}) {
            if (user_.isDown(held)) {
                user_.up(held);
            }
        }
    }

    static bool reaches(const int& counter, int value) {
        // Waiting for at least `value` and then comparing for equality makes a counter that has
        // already run past it fail instead of pass.
        return QTest::qWaitFor([&] { return counter >= value; }, deadlineMs) && counter == value;
    }

    test::FakeUser user_;
};

TEST_F(X11GlobalHotKeysTest, ChordFiresInEveryLockStateAndEvenOverOurOwnWindow) {
    QWidget window;
    QLineEdit edit(&window);
    ASSERT_TRUE(test::showFocused(window, edit));

    X11GlobalHotKeys hotKeys;
    int presses = 0;
    const auto id = hotKeys.registerHotKey(keyK, superMask | shiftMask, [&] { ++presses; });
    ASSERT_TRUE(id) << message(id.error());

    user_.chord({XK_Super_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(reaches(presses, 1));

    // Each lock key toggles, so the four chords run with no lock, Num Lock, both locks, and Caps
    // Lock alone; the last Caps Lock press restores the starting state. X treats the locks as
    // modifiers, so a grab for one state alone would miss the others.
    user_.chord({XK_Num_Lock});
    user_.chord({XK_Super_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(reaches(presses, 2));
    user_.chord({XK_Caps_Lock});
    user_.chord({XK_Super_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(reaches(presses, 3));
    user_.chord({XK_Num_Lock});
    user_.chord({XK_Super_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(reaches(presses, 4));
    user_.chord({XK_Caps_Lock});

    // Other modifiers are another chord; the press after them shows they were passed by.
    user_.chord({XK_Shift_L, XK_k});
    user_.chord({XK_Control_L, XK_Super_L, XK_Shift_L, XK_k});
    user_.chord({XK_Super_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(reaches(presses, 5));
    // Shift+K is not a registered chord and may type its one letter here. A longer text with a k
    // in it means that a hot key press leaked into the window.
    EXPECT_FALSE(edit.text().contains("k", Qt::CaseInsensitive) && edit.text().size() > 1)
        << edit.text().toStdString();
    hotKeys.unregisterHotKey(*id);
}

TEST_F(X11GlobalHotKeysTest, HoldingTheChordFiresOnce) {
    X11GlobalHotKeys hotKeys;
    int presses = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(keyK, superMask | shiftMask, [&] { ++presses; }));
    int sentinel = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(keyL, superMask | shiftMask, [&] { ++sentinel; }));
    // With a delay of 30 ms and an interval of 10 ms, the 200 ms hold below gives (200 - 30) / 10
    // = 17 repeats.
    user_.setAutoRepeat(30, 10);

    user_.down(XK_Super_L);
    user_.down(XK_Shift_L);
    user_.down(XK_k);
    QTest::qWait(200); // held: about 17 repeats at this rate
    user_.up(XK_k);
    user_.up(XK_Shift_L);
    user_.up(XK_Super_L);
    // Every repeat has arrived once the next chord has.
    user_.chord({XK_Super_L, XK_Shift_L, XK_l});
    EXPECT_TRUE(reaches(sentinel, 1));
    EXPECT_EQ(presses, 1);
}

// Without detectable auto-repeat a repeat is a release and a press at one instant; a script
// that presses the chord again right after letting go often lands in that instant as well.
TEST_F(X11GlobalHotKeysTest, AQuickPressAgainIsNotTakenForARepeat) {
    X11GlobalHotKeys hotKeys;
    int presses = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(keyK, superMask | shiftMask, [&] { ++presses; }));
    user_.down(XK_Super_L);
    user_.down(XK_Shift_L);
    // The modifiers stay down and nothing waits between a release and the next press, so the three
    // presses may share a timestamp and still have to count as three.
    for (int i = 0; i < 3; ++i) {
        user_.down(XK_k);
        user_.up(XK_k);
    }
    user_.up(XK_Shift_L);
    user_.up(XK_Super_L);
    EXPECT_TRUE(reaches(presses, 3));
}

TEST_F(X11GlobalHotKeysTest, ChordHeldByAnotherClientIsReportedAsTaken) {
    X11GlobalHotKeys hotKeys;
    OtherClient other;
    const xcb_keycode_t j = user_.key(XK_j);

    ASSERT_TRUE(other.grab(j, ctrlAlt));
    const auto taken = hotKeys.registerHotKey(keyJ, ctrlMask | altMask, [] {});
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), HotKeyError::taken);
    other.ungrab(j);

    // Held only with Num Lock on: still taken, and our grabs of the other states are given back.
    ASSERT_TRUE(other.grab(j, ctrlAlt | numLock));
    // One refused lock state makes the whole registration fail, although the server would have
    // granted the others.
    const auto takenWithNumLock = hotKeys.registerHotKey(keyJ, ctrlMask | altMask, [] {});
    ASSERT_FALSE(takenWithNumLock);
    EXPECT_EQ(takenWithNumLock.error(), HotKeyError::taken);
    // These grabs succeed only if the failed registration has released the states it did get; a
    // leftover grab would refuse them.
    EXPECT_TRUE(other.grab(j, ctrlAlt));
    EXPECT_TRUE(other.grab(j, ctrlAlt | XCB_MOD_MASK_LOCK));
    other.ungrab(j);

    // Once the other client lets go, the chord is ours.
    int presses = 0;
    const auto id = hotKeys.registerHotKey(keyJ, ctrlMask | altMask, [&] { ++presses; });
    ASSERT_TRUE(id) << message(id.error());
    user_.chord({XK_Control_L, XK_Alt_L, XK_j});
    EXPECT_TRUE(reaches(presses, 1));
}

TEST_F(X11GlobalHotKeysTest, UnregisteringGivesEveryGrabBack) {
    X11GlobalHotKeys hotKeys;
    int jPresses = 0;
    int lPresses = 0;
    const auto j = hotKeys.registerHotKey(keyJ, ctrlMask | altMask, [&] { ++jPresses; });
    const auto l = hotKeys.registerHotKey(keyL, ctrlMask | altMask, [&] { ++lPresses; });
    ASSERT_TRUE(j && l);

    hotKeys.unregisterHotKey(*j);
    hotKeys.unregisterHotKey(*j); // a second time does nothing
    user_.chord({XK_Control_L, XK_Alt_L, XK_j});
    // This chord is still registered. Once it has fired, the J press before it has been handled,
    // so a count of zero is final.
    user_.chord({XK_Control_L, XK_Alt_L, XK_l});
    EXPECT_TRUE(reaches(lPresses, 1));
    EXPECT_EQ(jPresses, 0);

    OtherClient other;
    const xcb_keycode_t key = user_.key(XK_j);
    // The four lock states are separate grabs to the server, so each is tried on its own; a single
    // one left behind would refuse its variant.
    for (const int variant : {0, int{XCB_MOD_MASK_LOCK}, int{numLock}, numLock | XCB_MOD_MASK_LOCK}) {
        EXPECT_TRUE(other.grab(key, static_cast<std::uint16_t>(ctrlAlt | variant))) << variant;
    }
}

TEST_F(X11GlobalHotKeysTest, IdsCountEveryAttemptAndOurOwnChordIsNotGrabbedTwice) {
    X11GlobalHotKeys hotKeys;
    const auto first = hotKeys.registerHotKey(keyK, superMask | shiftMask, [] {});
    const auto again = hotKeys.registerHotKey(keyK, superMask | shiftMask, [] {});
    // Key code 10 is not known, so this attempt fails, yet it uses up an id as the refused second
    // attempt did: 1 is granted, 2 and 3 are spent on failures, and the next success gets 4.
    const auto unknown = hotKeys.registerHotKey(10, ctrlMask, [] {});
    const auto next = hotKeys.registerHotKey(keyL, superMask | shiftMask, [] {});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1u);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), HotKeyError::taken);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), HotKeyError::unknownKey);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 4u);
}

TEST_F(X11GlobalHotKeysTest, AHandlerMayUnregisterItsOwnHotKey) {
    X11GlobalHotKeys hotKeys;
    int presses = 0;
    // Declared before the registration so that the handler can refer to it. The handler reads it
    // when the chord is pressed, after the assignment, and not when the lambda is made.
    GlobalHotKeys::Id id = 0;
    id = *hotKeys.registerHotKey(keyK, superMask | shiftMask, [&] {
        ++presses;
        // The handler removes its own registration while it is still running, so the caller must
        // not depend on that entry once the handler returns.
        hotKeys.unregisterHotKey(id);
    });
    int sentinel = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(keyL, superMask | shiftMask, [&] { ++sentinel; }));
    user_.chord({XK_Super_L, XK_Shift_L, XK_k});
    // This press comes after the handler has unregistered itself and must pass without a call.
    user_.chord({XK_Super_L, XK_Shift_L, XK_k});
    user_.chord({XK_Super_L, XK_Shift_L, XK_l});
    EXPECT_TRUE(reaches(sentinel, 1));
    EXPECT_EQ(presses, 1);
}

} // namespace
} // namespace orvel
