// The code pane's copy button on the real X11 clipboard: the copy is one plain string without
// Tavra's marker, so the clipboard monitor takes it into the history like any other copy.
// Run inside scripts/x11-session.sh.

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelUI/Panel/CodePane.h"
#include "OrvelUI/RecordingMonitor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QToolButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(CodePaneX11, CopiedCodeIsCapturedAsANewClip) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    QTest::qWait(50);

    test::RecordingMonitor recorder("Editor");
    auto& drafts = recorder.drafts;

    const std::string raw = "fn main() {\r\n    println!(\"héllo\");\r\n}\n";
    CodePane pane;
    pane.setInput(SyntaxHighlighter::highlight(raw, std::string("rust")), std::string("rust"), raw);
    pane.show();
    pane.copyButton()->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !drafts.empty(); }, 5000)) << "skipped: " << recorder.skipped.size();
    recorder.monitor.stop();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].plainText, raw);
    ASSERT_EQ(drafts[0].items.size(), 1u);
    EXPECT_THAT(drafts[0].items[0].types(), ElementsAre(PasteboardTypes::string));
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

} // namespace
} // namespace orvel
