// The Paste Stack's engine without its card: presses, copies, the end and the clipboard put back.
#include "PasteStackTestSupport.h"

namespace orvel {
namespace {

using namespace test;

// The names of the tests state the behaviour. The fixture itself is shared, so this class only
// gives the suite its own name.
class PasteStackTest : public PasteStackFixture {};

TEST_F(PasteStackTest, ACopyJustAfterTheLastPasteKeepsTheStackRunning) {
    // One entry, so a single press uses up the stack and the end gets scheduled.
    stack.start({entry("only")});
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.isEndScheduled(); }, 3000));
    // copy() writes the clipboard before it appends, as a real copy would. The append has to
    // cancel the scheduled end and make the new entry current.
    copy("late copy");
    EXPECT_FALSE(stack.isEndScheduled());
    EXPECT_EQ(stack.queue().current()->title, "late copy");
    // This waits 120 + 50 = 170 ms, longer than the end delay. If only the flag were cleared and
    // the timer still ran, the stack would be gone by now.
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(stack.endAfter + 50ms).count()));
    ASSERT_TRUE(stack.isActive());
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, 3000));
    EXPECT_EQ(pasted, (std::vector<std::string>{"only", "late copy"}));
}

TEST_F(PasteStackTest, ANewStackStartedWhileDoneShowsIsNotEndedByTheFinishedOne) {
    stack.start({entry("only")});
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.isEndScheduled(); }, 3000));
    // The old stack is not ended first: start() itself has to drop the pending end, or it would
    // close the new stack halfway through.
    stack.start({entry("next"), entry("after")});
    EXPECT_FALSE(stack.isEndScheduled());
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.queue().position() == 1; }, 3000));
    EXPECT_TRUE(stack.isActive());
    // The advance already puts the following entry on the clipboard, before anyone presses again.
    EXPECT_EQ(pasteboard.string(), "after");
    EXPECT_EQ(pasted, (std::vector<std::string>{"only", "next"}));
}

TEST_F(PasteStackTest, WithoutAFocusedApplicationNothingIsSentAndNoEntryIsPassedOver) {
    stack.start({entry("first"), entry("second")});
    desktop.frontmost.reset();
    ASSERT_TRUE(press());
    // Three advance delays are 120 ms, enough for a wrongly scheduled advance to show itself.
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(stack.advanceAfter * 3).count()));
    EXPECT_TRUE(pasted.empty());
    EXPECT_EQ(stack.queue().position(), 0);
    EXPECT_EQ(pasteboard.string(), "first");

    desktop.frontmost = application(9);
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.queue().position() == 1; }, 3000));
    EXPECT_EQ(pasted, std::vector<std::string>{"first"});
}

TEST_F(PasteStackTest, AConcealedClipboardIsNeitherSavedNorBroughtBack) {
    const std::string secret = "hunter2";
    pasteboard.write({{{std::string(PasteboardTypes::string), Bytes(secret.begin(), secret.end())},
                       {std::string(PasteboardTypes::concealed), Bytes()}}});
    // The concealed type has no bytes, so its presence alone must keep the clipboard from being
    // saved.
    stack.start({entry("entry")});
    EXPECT_FALSE(stack.willRestore());
    stack.end();
    EXPECT_EQ(pasteboard.string(), "entry");

    // A password manager's hint on Linux counts the same.
    pasteboard.write({{{std::string(PasteboardTypes::string), Bytes(secret.begin(), secret.end())},
                       {std::string(PasteboardTypes::kdePasswordManagerHint),
                        Bytes{'s', 'e', 'c', 'r', 'e', 't'}}}});
    stack.toggle();
    EXPECT_FALSE(stack.willRestore());
    // The count is compared because writing the same text back would not show in string().
    const auto before = pasteboard.changeCount();
    stack.toggle();
    EXPECT_FALSE(stack.isActive());
    EXPECT_EQ(pasteboard.changeCount(), before) << "nothing was written back";
}

TEST_F(PasteStackTest, APressWhileCollectingNothingPastesTheClipboardAndSchedulesNothing) {
    // The stack is still inactive here, so this copy reaches the clipboard but not the queue,
    // which is why the total stays 0 below.
    copy("plain clipboard");
    stack.toggle();
    ASSERT_TRUE(press());
    EXPECT_EQ(pasted, std::vector<std::string>{"plain clipboard"});
    EXPECT_FALSE(stack.isAdvancePending());
    EXPECT_EQ(stack.queue().total(), 0);
}

TEST_F(PasteStackTest, WhatTheStackIgnoresWhileInactiveAndARestartKeepsTheFirstSavedClipboard) {
    stack.end();
    stack.append(draft("ignored"));
    stack.handlePaste();
    EXPECT_EQ(stack.queue().total(), 0);
    EXPECT_TRUE(keys.keystrokes.empty());

    copy("saved first");
    stack.start({entry("a"), entry("b")});
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.queue().position() == 1; }, 3000));
    // The clipboard now holds "b", put there by the stack. Saving it again on this restart would
    // bring back "b" at the end instead of "saved first".
    stack.start({entry("x"), entry("y")});
    EXPECT_EQ(stack.queue().position(), 0);
    EXPECT_EQ(pasteboard.string(), "x");
    stack.end();
    // A second end must neither fail nor write again.
    stack.end();
    EXPECT_EQ(pasteboard.string(), "saved first");
    EXPECT_FALSE(stack.isActive());
}

TEST_F(PasteStackTest, AStackThatCannotTakeCtrlVDoesNotStartAndSaysWhy) {
    keys.trusted = false;
    stack.start({entry("a")});
    EXPECT_FALSE(stack.isActive());
    keys.trusted = true;
    hotKeys.takenByOthers.push_back({KeyCodes::ansiV, ctrl});
    EXPECT_FALSE(stack.activate());
    EXPECT_FALSE(stack.isActive());
    EXPECT_EQ(toasts, (std::vector<std::string>{
                          "Paste Stack needs the X server\u2019s XTEST extension to press Ctrl+V, and this one has none. | hand.raised",
                          "Paste Stack couldn\u2019t take over Ctrl+V. Another app may be using it as a shortcut. | "
                          "exclamationmark.triangle"}));
    // No clipboard write was acknowledged, so neither refused attempt got as far as loading an
    // entry.
    EXPECT_EQ(acknowledged, 0);
}

TEST(PasteStackTitles, ACaptureIsTitledByItsFirstLineItsFirstFileOrAsAnImage) {
    struct Case {
        std::optional<std::string> text;
        std::vector<std::string> files;
        std::string title;
    };
    // Leading blanks are dropped and the text is cut at the first bare "\n". A "\r\n" does not cut
    // it, so the second row keeps two lines. Text of blanks alone counts as none and gives way to
    // the last part of the first file's path.
    const Case cases[] = {
        {"   indented first\nsecond line", {}, "indented first"},
        {"\tone line\r\nsame line\nnext", {}, "one line\r\nsame line"},
        {" \n\t ", {"file:///home/me/report.pdf"}, "report.pdf"},
        {std::nullopt, {"file:///tmp/a.png", "file:///tmp/b.png"}, "a.png"},
        {std::nullopt, {}, "Image"},
    };
    for (const Case& c : cases) {
        ClipDraft d;
        d.plainText = c.text;
        for (const std::string& file : c.files) {
            d.fileURLs.push_back(*Url::parse(file));
        }
        EXPECT_EQ(PasteStackController::captureTitle(d), c.title) << c.text.value_or("<none>");
    }
}

} // namespace
} // namespace orvel
