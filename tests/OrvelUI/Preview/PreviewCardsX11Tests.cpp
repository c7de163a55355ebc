// The colour card's copy buttons on the real X11 clipboard: each copy is one plain string
// without Tavra's marker, so the clipboard monitor takes it into the history as a new clip.
// Run inside scripts/x11-session.sh.

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelUI/Preview/ColorPreview.h"
#include "OrvelUI/RecordingMonitor.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(ColorPreviewX11, EachCopiedFormatIsCapturedAsANewClip) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    QTest::qWait(50);

    test::RecordingMonitor recorder("Designer");
    auto& drafts = recorder.drafts;

    ColorPreview card(*ColorValue::parseHex("#FF8000"));
    card.resize(560, 320);
    card.show();
    const auto formats = card.color().formats();

    card.formatRow(1)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drafts.size() == 1; }, 5000));
    card.formatRow(0)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drafts.size() == 2; }, 5000));
    recorder.monitor.stop();

    EXPECT_EQ(drafts[0].plainText, formats[1].value);
    EXPECT_EQ(drafts[1].plainText, "#FF8000");
    for (const ClipDraft& draft : drafts) {
        ASSERT_EQ(draft.items.size(), 1u);
        EXPECT_THAT(draft.items[0].types(), ElementsAre(PasteboardTypes::string)) << "no marker, nothing else";
    }
    EXPECT_EQ(card.copied(), QStringLiteral("HEX"));
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

} // namespace
} // namespace orvel
