/*
 * Posts keys through X11KeyPoster into a focused line edit and reads the result back from its
 * text. Keys arrive asynchronously, so a test either waits for the expected text or types a marker
 * key last, whose arrival shows that the earlier keys have landed. A fake user holds modifiers
 * down meanwhile, to check what the poster does with them, and in the last test the keyboard
 * mapping is changed under a poster already in use.
 */
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "X11TestSupport.h"

#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace orvel {
namespace {

using test::deadlineMs;

class X11KeyPosterTest : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        edit_ = new QLineEdit(&window_);
        layout->addWidget(edit_);
        window_.setWindowTitle("key poster test");
        // Posted keys go to whichever window has the focus, so no test may begin before the line
        // edit has it.
        ASSERT_TRUE(test::showFocused(window_, *edit_));
    }
    void TearDown() override {
        // Modifiers left down by a test that stopped early would change the keys of the next one.
        for (const KeySym held : {XK_Shift_L, XK_Super_L, XK_Control_L, XK_Alt_L}) {
            if (user_.isDown(held)) {
                user_.up(held);
            }
        }
    }

    // Types a marker key and waits for it, so that every key posted before it has arrived.
    bool typeMarker() {
        // The edit must hold no z beforehand, or the wait ends at once and proves nothing about
        // the keys still on their way.
        poster_.postKey(*KeyCodes::keyCodeForCharacter("z"), 0);
        return QTest::qWaitFor([&] { return edit_->text().contains('z'); }, deadlineMs);
    }

    QWidget window_;
    // Owned by window_ as its child widget, so it is not deleted here.
    QLineEdit* edit_ = nullptr;
    test::FakeUser user_;
    X11KeyPoster poster_;
};

TEST_F(X11KeyPosterTest, TrustedWhenTheServerHasXTest) {
    EXPECT_TRUE(poster_.isTrusted());
}

TEST(X11KeyPoster, WithoutADisplayItIsNotTrustedAndPostsNothing) {
    X11KeyPoster poster(std::string(":9999"));
    EXPECT_FALSE(poster.isTrusted());
    EXPECT_FALSE(poster.virtualKeyCode("v"));
    poster.postCommandV();
    poster.postKey(KeyCodes::returnKey, 0);
    poster.moveCaretLeft(3);
}

TEST_F(X11KeyPosterTest, PastedTextLandsWhileTheUserStillHoldsTheHotKeyModifiers) {
    const QString text = "pasted through XTest";
    QApplication::clipboard()->setText(text);
    // The panel's hot key is Super+Shift+V: its modifiers may still be down.
    user_.down(XK_Super_L);
    user_.down(XK_Shift_L);
    ASSERT_TRUE(user_.isDown(XK_Shift_L));

    poster_.postCommandV();

    EXPECT_TRUE(QTest::qWaitFor([&] { return edit_->text() == text; }, deadlineMs))
        << edit_->text().toStdString();
    // The poster lets go of the user's modifiers for the paste and does not press them again
    // afterwards.
    EXPECT_FALSE(user_.isDown(XK_Shift_L));
    EXPECT_FALSE(user_.isDown(XK_Super_L));
    EXPECT_FALSE(user_.isDown(XK_Control_L));
}

TEST_F(X11KeyPosterTest, ACtrlTheUserHoldsStaysDownThroughEachCtrlV) {
    // Ctrl held while V is tapped again and again, as through a Paste Stack.
    const QString text = "again";
    QApplication::clipboard()->setText(text);
    user_.down(XK_Control_L);
    user_.down(XK_Shift_L);
    poster_.postCommandV();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit_->text() == text; }, deadlineMs)) << edit_->text().toStdString();
    // Ctrl is part of the paste chord, so one the user already holds is used and left down, while
    // Shift is released and stays up.
    EXPECT_TRUE(user_.isDown(XK_Control_L));
    EXPECT_FALSE(user_.isDown(XK_Shift_L));
    // The user presses nothing in between: the second paste works with the same held Ctrl and
    // appends to the first.
    poster_.postCommandV();
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit_->text() == text + text; }, deadlineMs));
    EXPECT_TRUE(user_.isDown(XK_Control_L));
}

TEST_F(X11KeyPosterTest, KeysArriveWithExactlyTheGivenModifiers) {
    QSignalSpy returns(edit_, &QLineEdit::returnPressed);
    // Shift is held from the start, so the first key types a small v only if the poster lifts
    // Shift for it.
    user_.down(XK_Shift_L);
    poster_.postKey(KeyCodes::ansiV, 0);
    poster_.postKey(KeyCodes::ansiV, KeyCodes::shiftMask);
    poster_.postKey(*KeyCodes::keyCodeForCharacter("1"), KeyCodes::shiftMask);
    poster_.postKey(*KeyCodes::keyCodeForCharacter("1"), 0);
    poster_.postKey(KeyCodes::returnKey, 0);
    ASSERT_TRUE(typeMarker());
    // In order: v without Shift, V with it, ! as Shift+1 on this layout, then 1, and the marker z.
    // Return adds no character and is counted by the signal spy instead.
    EXPECT_EQ(edit_->text(), "vV!1z");
    EXPECT_EQ(returns.count(), 1);
}

TEST_F(X11KeyPosterTest, CaretMovesLeftAtMostTwoThousandTimes) {
    struct Case {
        QString text;
        int count;
        QString expected;
    };
    // The marker shows where the caret ended. Two steps left of the end of abcdef is after the d;
    // zero and negative counts do not move; ten steps in abc stop at the start. For 5000 the limit
    // of 2000 applies, so 2100 - 2000 = 100 characters stay in front of the z.
    const std::array cases = {
        Case{"abcdef", 2, "abcdzef"},
        Case{"abcdef", 0, "abcdefz"},
        Case{"abcdef", -3, "abcdefz"},
        Case{"abc", 10, "zabc"},
        Case{QString(2100, 'x'), 5000, QString(100, 'x') + 'z' + QString(2000, 'x')},
    };
    for (const auto& c : cases) {
        edit_->setText(c.text); // the caret goes to the end
        poster_.moveCaretLeft(c.count);
        ASSERT_TRUE(typeMarker()) << c.count;
        EXPECT_EQ(edit_->text(), c.expected) << c.count;
    }
}

TEST_F(X11KeyPosterTest, KeysFollowALayoutChangeMadeAfterTheFirstUse) {
    EXPECT_EQ(poster_.virtualKeyCode("V"), KeyCodes::ansiV);
    EXPECT_EQ(poster_.virtualKeyCode("c"), KeyCodes::ansiC);
    EXPECT_FALSE(poster_.virtualKeyCode("é"));
    poster_.postKey(KeyCodes::ansiV, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit_->text() == "v"; }, deadlineMs));

    // Swap what the V and K keys type, as a switch to another layout would.
    Display* d = user_.display();
    const KeyCode v = user_.key(XK_v);
    const KeyCode k = user_.key(XK_k);
    int perKey = 0;
    // Each call returns an array allocated by Xlib with perKey symbols for the one key. Both rows
    // are copied into vectors so that the arrays can be freed while the originals remain for the
    // restore.
    KeySym* vSyms = XGetKeyboardMapping(d, v, 1, &perKey);
    KeySym* kSyms = XGetKeyboardMapping(d, k, 1, &perKey);
    const std::vector<KeySym> vRow(vSyms, vSyms + perKey);
    const std::vector<KeySym> kRow(kSyms, kSyms + perKey);
    XFree(vSyms);
    XFree(kSyms);
    const auto remap = [&](const std::vector<KeySym>& forV, const std::vector<KeySym>& forK) {
        XChangeKeyboardMapping(d, v, perKey, const_cast<KeySym*>(forV.data()), 1);
        XChangeKeyboardMapping(d, k, perKey, const_cast<KeySym*>(forK.data()), 1);
        // Waits until the server has carried out both changes, so the next posted key meets the
        // new mapping.
        XSync(d, False);
    };
    remap(kRow, vRow);
    // The pointer is never followed: `this` only has to be non-null, since unique_ptr skips its
    // deleter for null. It restores the mapping when a failed ASSERT leaves the test early too,
    // and stands after the rows and `remap` so that it is destroyed before them.
    const std::unique_ptr<void, std::function<void(void*)>> restore(this, [&](void*) { remap(vRow, kRow); });

    // Qt may still read one key with the old map; a poster with a stale map would
    // type "k" on every try, one that follows the change types "v" by the second.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        // Each try starts from an empty edit, so the comparison sees only the key posted in this
        // round.
        edit_->clear();
        poster_.postKey(KeyCodes::ansiV, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edit_->text().isEmpty(); }, deadlineMs));
        typed = edit_->text() == "v";
    }
    EXPECT_TRUE(typed);
}

} // namespace
} // namespace orvel
