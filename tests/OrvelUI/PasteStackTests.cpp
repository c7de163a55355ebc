// The Paste Stack over fakes of the desktop: a clipboard in memory, hot keys the test presses, a
// key poster that records what it would type, and the focused application the test sets. The
// delays are shortened; the order of things is what is checked.
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Stack/PasteStackController.h"
#include "OrvelUI/Stack/StackHUD.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Stack/StackHUDView.h"
#include "support/EventLoopWait.h"
#include "support/FakeActiveWindow.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/RecordingKeyPoster.h"

#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using Entry = PasteStackController::Entry;

constexpr std::uint32_t ctrl = KeyCodes::commandMask;

ClipItem textItem(const std::string& text) {
    return ClipItem{{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}};
}

Entry entry(const std::string& text, std::optional<std::int64_t> clipID = std::nullopt) {
    return {text, {textItem(text)}, clipID};
}

ClipDraft draft(const std::string& text) {
    ClipDraft d;
    d.items = {textItem(text)};
    d.plainText = text;
    return d;
}

RunningApplication application(std::uint32_t window) {
    RunningApplication app;
    app.window = window;
    return app;
}

class PasteStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.frontmost = application(7);
        stack.advanceAfter = 40ms;
        stack.endAfter = 120ms;
        stack.toast = [this](const QString& message, std::string_view symbol) {
            toasts.push_back(message.toStdString() + " | " + std::string(symbol));
        };
        stack.didWritePasteboard = [this] { ++acknowledged; };
        stack.didPaste = [this](std::int64_t id) { pastedClips.push_back(id); };
        // What each Ctrl+V pastes is what the clipboard holds when it is typed.
        keys.onKeystroke = [this](const test::RecordingKeyPoster::Keystroke&) {
            pasted.push_back(pasteboard.string().value_or("<nothing>"));
        };
    }

    // Another application's copy, seen by the stack as the monitor would hand it over.
    void copy(const std::string& text) {
        pasteboard.write({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
        stack.append(draft(text));
    }
    bool press() { return hotKeys.press(KeyCodes::ansiV, ctrl); }

    MemoryPasteboard pasteboard{MemoryPasteboard::ChangeEvents::announced};
    test::FakeGlobalHotKeys hotKeys;
    test::RecordingKeyPoster keys;
    test::FakeActiveWindow desktop;
    PasteStackController stack{pasteboard, hotKeys, keys, desktop};
    std::vector<std::string> toasts;
    std::vector<std::string> pasted;
    std::vector<std::int64_t> pastedClips;
    int acknowledged = 0;
};

TEST_F(PasteStackTest, ThreeQuickPressesPasteThreeEntriesInOrderAndTheClipboardComesBack) {
    copy("before the stack");
    stack.start({entry("first", 1), entry("second", 2), entry("third")});
    ASSERT_TRUE(stack.isActive());
    EXPECT_EQ(pasteboard.string(), "first");
    ASSERT_TRUE(press());
    ASSERT_TRUE(press()); // both while the first advance is pending
    ASSERT_TRUE(press());
    EXPECT_EQ(stack.waitingPresses(), 2);
    ASSERT_TRUE(waitUntil([&] { return pasted.size() == 3 && stack.queue().isFinished(); }, 3s));
    EXPECT_EQ(pasted, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(stack.waitingPresses(), 0);
    EXPECT_EQ(stack.hotKeyPresses(), 3);
    // Each stored clip once, after its paste; the captured one not at all.
    EXPECT_EQ(pastedClips, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(stack.hud().model().state().statusText(), "Done");

    ASSERT_TRUE(waitUntil([&] { return !stack.isActive(); }, 3s));
    EXPECT_EQ(pasteboard.string(), "before the stack");
    EXPECT_FALSE(stack.holdsHotKey());
    EXPECT_FALSE(press()) << "Ctrl+V belongs to the desktop again";
    // start, two advances and the restore each wrote once
    EXPECT_EQ(acknowledged, 4);
}

TEST_F(PasteStackTest, CopiesCollectedOneByOnePasteBackInTheOrderTheyWereCopied) {
    copy("what was there");
    stack.toggle();
    ASSERT_TRUE(stack.isActive());
    EXPECT_EQ(stack.hud().model().state().statusText(), "Collecting");
    copy("A");
    copy("B");
    copy("C");
    EXPECT_EQ(pasteboard.string(), "A") << "a later copy puts the current entry back";
    EXPECT_EQ(stack.hud().model().state().statusText(), "3 left");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(press());
    }
    ASSERT_TRUE(waitUntil([&] { return !stack.isActive(); }, 3s));
    EXPECT_EQ(pasted, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(pasteboard.string(), "what was there");
    EXPECT_TRUE(pastedClips.empty());
}

TEST_F(PasteStackTest, ACopyJustAfterTheLastPasteKeepsTheStackRunning) {
    stack.start({entry("only")});
    ASSERT_TRUE(press());
    ASSERT_TRUE(waitUntil([&] { return stack.isEndScheduled(); }, 3s));
    copy("late copy");
    EXPECT_FALSE(stack.isEndScheduled());
    EXPECT_EQ(stack.queue().current()->title, "late copy");
    test::pumpFor(stack.endAfter + 50ms);
    ASSERT_TRUE(stack.isActive());
    ASSERT_TRUE(press());
    ASSERT_TRUE(waitUntil([&] { return !stack.isActive(); }, 3s));
    EXPECT_EQ(pasted, (std::vector<std::string>{"only", "late copy"}));
}

TEST_F(PasteStackTest, WithoutAFocusedApplicationNothingIsSentAndNoEntryIsPassedOver) {
    stack.start({entry("first"), entry("second")});
    desktop.frontmost.reset();
    ASSERT_TRUE(press());
    test::pumpFor(stack.advanceAfter * 3);
    EXPECT_TRUE(pasted.empty());
    EXPECT_EQ(stack.queue().position(), 0);
    EXPECT_EQ(pasteboard.string(), "first");

    desktop.frontmost = application(9);
    ASSERT_TRUE(press());
    ASSERT_TRUE(waitUntil([&] { return stack.queue().position() == 1; }, 3s));
    EXPECT_EQ(pasted, std::vector<std::string>{"first"});
}

TEST_F(PasteStackTest, AConcealedClipboardIsNeitherSavedNorBroughtBack) {
    const std::string secret = "hunter2";
    pasteboard.write({{{std::string(PasteboardTypes::string), Bytes(secret.begin(), secret.end())},
                       {std::string(PasteboardTypes::concealed), Bytes()}}});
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
    const auto before = pasteboard.changeCount();
    stack.toggle();
    EXPECT_FALSE(stack.isActive());
    EXPECT_EQ(pasteboard.changeCount(), before) << "nothing was written back";
}

TEST_F(PasteStackTest, APressWhileCollectingNothingPastesTheClipboardAndSchedulesNothing) {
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
    ASSERT_TRUE(waitUntil([&] { return stack.queue().position() == 1; }, 3s));
    stack.start({entry("x"), entry("y")});
    EXPECT_EQ(stack.queue().position(), 0);
    EXPECT_EQ(pasteboard.string(), "x");
    stack.end();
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
                          "Paste Stack needs Accessibility to notice Ctrl+V. Allow Tavra, then try again. | hand.raised",
                          "Paste Stack couldn\u2019t take over Ctrl+V. Another app may be using it as a shortcut. | "
                          "exclamationmark.triangle"}));
    EXPECT_EQ(acknowledged, 0);
}

TEST_F(PasteStackTest, TheCloseButtonEndsTheStack) {
    stack.start({entry("a"), entry("b")});
    ASSERT_NE(stack.hud().view(), nullptr);
    ASSERT_TRUE(stack.hud().onClose);
    stack.hud().onClose();
    EXPECT_FALSE(stack.isActive());
}

TEST(PasteStackTitles, ACaptureIsTitledByItsFirstLineItsFirstFileOrAsAnImage) {
    struct Case {
        std::optional<std::string> text;
        std::vector<std::string> files;
        std::string title;
    };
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

TEST(StackHUDState, StatusTextAndTheRowsShown) {
    struct Case {
        StackHUDState state;
        std::string status;
        bool finished;
    };
    const Case cases[] = {
        {{{}, 0, 0}, "Collecting", false},
        {{{"a", "b", "c", "d", "e"}, 2, 7}, "5 left", false},
        {{{"a"}, 0, 1}, "1 left", false},
        {{{}, 3, 3}, "Done", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state.statusText(), c.status);
        EXPECT_EQ(c.state.isFinished(), c.finished);
    }

    // More titles make a taller card, up to three rows and the more-line.
    StackHUDModel model;
    StackHUDView view(model, [] {});
    std::vector<int> heights;
    for (const StackHUDState& state : {StackHUDState{{}, 0, 0}, StackHUDState{{"a"}, 0, 1},
                                        StackHUDState{{"a", "b", "c"}, 0, 3}, StackHUDState{{"a", "b", "c", "d"}, 0, 4},
                                        StackHUDState{{"a", "b", "c", "d", "e", "f"}, 0, 6},
                                        StackHUDState{{}, 3, 3}}) {
        model.setState(state);
        EXPECT_EQ(view.sizeHint().width(), StackHUDView::cardWidth + 2 * StackHUDView::outerMargin);
        heights.push_back(view.sizeHint().height());
        EXPECT_EQ(view.accessibleName().toStdString(), "Paste Stack, " + state.statusText());
    }
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_LT(heights[2], heights[3]);
    EXPECT_EQ(heights[3], heights[4]) << "beyond three titles only the more-line's count changes";
    EXPECT_LT(heights[5], heights[1]) << "a finished stack has no middle section";
}

TEST(StackHUDPlacement, TopRightOfTheFreeAreaSixteenFromTheRightTwelveFromTheTop) {
    EXPECT_EQ(StackHUD::placement(QRect(0, 30, 1280, 994), QSize(302, 150)), QRect(962, 42, 302, 150));
    EXPECT_EQ(StackHUD::placement(QRect(1280, 0, 1920, 1080), QSize(302, 90)), QRect(2882, 12, 302, 90));
}

TEST(StackHUDModel, AnEqualStateIsStoredWithoutASignal) {
    StackHUDModel model;
    int changes = 0;
    QObject::connect(&model, &StackHUDModel::changed, [&] { ++changes; });
    model.setState({{}, 0, 0});
    EXPECT_EQ(changes, 0);
    model.setState({{"a"}, 0, 1});
    model.setState({{"a"}, 0, 1});
    EXPECT_EQ(changes, 1);
}

// Pictures of the card with no, one and five entries and when done, in light and dark, for
// people to look at, written to TAVRA_SNAPSHOT_DIR (default: a folder in the temporary directory).
TEST(StackHUDView, SnapshotsInLightAndDark) {
    const QString folder = qEnvironmentVariableIsSet("TAVRA_SNAPSHOT_DIR")
                               ? qEnvironmentVariable("TAVRA_SNAPSHOT_DIR")
                               : QDir::temp().filePath(QStringLiteral("tavra-stack-snapshots"));
    QDir().mkpath(folder);
    FixedAppearance appearance;
    Appearance::setCurrent(&appearance);
    const std::pair<const char*, StackHUDState> states[] = {
        {"collecting", {{}, 0, 0}},
        {"one", {{"maya.lindgren@fernhollow.example"}, 0, 1}},
        {"five", {{"27 Alder Row, Suite 4, Millbrook", "+1 (503) 555-0176", "Thanks!",
                   "A title long enough to be cut at the end of its row with an ellipsis", "fifth"},
                  2, 7}},
        {"done", {{}, 3, 3}},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        const QColor desk = scheme == ColorScheme::dark ? QColor(0x3A, 0x3D, 0x45) : QColor(0xC9, 0xCD, 0xD6);
        for (const auto& [name, state] : states) {
            StackHUDModel model;
            model.setState(state);
            StackHUDView view(model, [] {});
            view.resize(view.sizeHint());
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(desk);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // The card's own fill just inside its left edge, below the header; the desk in the corner.
            EXPECT_EQ(image.pixelColor(6, view.height() / 2).rgb(), Theme::surface.resolve(scheme).rgb()) << name;
            EXPECT_EQ(image.pixelColor(0, 0).rgb(), desk.rgb()) << name;
            const QString file = folder + QStringLiteral("/stack-") + QString::fromLatin1(name) +
                                 (scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            EXPECT_TRUE(image.save(file));
        }
    }
    Appearance::setCurrent(nullptr);
}

} // namespace
} // namespace orvel
