// The search panel and its preview as real windows under Xvfb and openbox: Shift+Space in the
// panel brings the preview up beside it while the panel keeps the keyboard, the arrow keys move
// the previewed clip, Escape takes the preview away, and a resize is remembered
// for the next preview. Input comes from xdotool, as a user's would.
#include "OrvelUI/PanelX11Support.h"

#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Preview/PanelPreviewBinding.h"
#include "OrvelUI/Preview/PreviewDocument.h"
#include "OrvelUI/Preview/PreviewScreen.h"
#include "OrvelUI/Preview/PreviewWindow.h"
#include "OrvelUI/Preview/PreviewWindowController.h"
#include "OrvelUI/Shared/CardIconButton.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

namespace orvel {
namespace {

constexpr int deadlineMs = 5000;

using test::activeWindow;
using test::run;
using test::xdotool;

// The managed windows from the bottom of the stack to its top.
std::vector<WId> stacking() {
    const QString line =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    std::vector<WId> ids;
    const qsizetype hash = line.indexOf(QStringLiteral("# "));
    if (hash >= 0) {
        for (const QString& part : line.mid(hash + 2).split(QLatin1Char(','))) {
            ids.push_back(part.trimmed().toULongLong(nullptr, 16));
        }
    }
    return ids;
}

std::ptrdiff_t stackIndex(WId id) {
    const std::vector<WId> ids = stacking();
    const auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : found - ids.begin();
}

class NoFiles final : public FileActions {
public:
    void open(const QString&) override {}
    void showInFolder(const QString&) override {}
};

class PreviewX11Test : public test::DesktopPanelTest {
protected:
    void SetUp() override {
        DesktopPanelTest::SetUp();
        third = stored("third clip text", 3000);
        second = stored("second clip text", 2000);
        stored("first clip text", 1000);
        loaded();
        // The panel hangs below the pointer, which the test puts near the left edge: the right
        // side then has room for the preview.
        preferences->setPanelPosition(PanelPosition::cursor);
        useRealDesktop();
        auto made = PanelPreviewBinding::make(*controller, *defaults, files);
        preview = made.get();
        controller->setPreview(std::move(made));
        controller->prewarm();
        ASSERT_TRUE(probe.showFocused());
    }
    bool previewUp() {
        PreviewWindow& window = preview->previewWindow();
        return preview->isUp() && window.windowHandle() != nullptr && window.windowHandle()->isExposed();
    }
    // Where the X server has the preview now.
    QRect previewOnScreen() {
        return WindowChrome::serverGeometry(preview->previewWindow()).value_or(QRect());
    }
    void openPanel() {
        const QPoint pointer(40, 60);
        xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == pointer; }, deadlineMs));
        controller->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, deadlineMs));
    }

    NoFiles files;
    PreviewWindowController* preview = nullptr;
    test::ProbeWindow<> probe{QRect(900, 760, 300, 200)};
    std::int64_t third = 0, second = 0;
};

TEST_F(PreviewX11Test, ShiftSpaceShowsThePreviewBesideThePanelWhichKeepsTheKeyboard) {
    openPanel();
    const QRect panel = controller->panel().frameGeometry();

    xdotool({QStringLiteral("key"), QStringLiteral("shift+space")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewUp(); }, deadlineMs));
    EXPECT_EQ(controller->searchField()->text(), "");
    // Beside on the right, 12 px away, top edges aligned, as wide as the room allows.
    const QRect expected(panel.x() + panel.width() + 12, panel.y(), std::min(820, 1280 - (panel.x() + panel.width()) - 20),
                         600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return previewOnScreen() == expected; }, deadlineMs))
        << previewOnScreen().x() << "," << previewOnScreen().y() << " " << previewOnScreen().width() << "x"
        << previewOnScreen().height();
    EXPECT_EQ(preview->presentation().side(), PreviewSide::right);
    // The panel keeps the keyboard; the preview stays above it as its transient.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !panelActive(); }, 400)) << "the preview took the keyboard";
    EXPECT_FALSE(preview->previewWindow().isActiveWindow());
    EXPECT_EQ(preview->previewWindow().windowHandle()->transientParent(), controller->panel().windowHandle());
    EXPECT_GT(stackIndex(preview->previewWindow().winId()), stackIndex(controller->panel().winId()));
    EXPECT_EQ(preview->screen().shownClipID(), third);

    // The arrows move the selection in the panel; the preview follows it.
    xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->screen().shownClipID() == second; }, deadlineMs));
    xdotool({QStringLiteral("key"), QStringLiteral("Up")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->screen().shownClipID() == third; }, deadlineMs));
    EXPECT_TRUE(panelActive());

    // Escape takes the preview away and leaves the panel with the keyboard.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->previewWindow().isVisible(); }, deadlineMs));
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, deadlineMs));

    // A second Escape closes the panel.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, deadlineMs));
}

// The panel keeps the keyboard, so the preview is not the active window; its header buttons
// still explain themselves when the pointer rests on them.
TEST_F(PreviewX11Test, HeaderButtonsShowTheirTooltipsWhileThePreviewIsInactive) {
    // The program's content: the document with its header.
    auto made = PanelPreviewBinding::make(
        *controller, *defaults, files, [this](const ClipHeader& clip, const PreviewScreen& screen) -> QWidget* {
            return new PreviewDocument(clip, *library, nullptr, screen.actions(), {.fileActions = &files});
        });
    preview = made.get();
    controller->setPreview(std::move(made));
    openPanel();
    xdotool({QStringLiteral("key"), QStringLiteral("shift+space")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewUp(); }, deadlineMs));
    ASSERT_FALSE(preview->previewWindow().isActiveWindow());
    CardIconButton* close = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (CardIconButton* button : preview->previewWindow().findChildren<CardIconButton*>()) {
                if (button->isVisible() && button->toolTip().startsWith(QStringLiteral("Close"))) {
                    close = button;
                }
            }
            return close != nullptr;
        },
        deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewOnScreen().isValid(); }, deadlineMs));
    const QPoint centre = close->mapTo(&preview->previewWindow(), close->rect().center()) + previewOnScreen().topLeft();
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == close->toolTip(); },
                                deadlineMs))
        << QToolTip::text().toStdString();
    EXPECT_FALSE(preview->previewWindow().isActiveWindow());
}

TEST_F(PreviewX11Test, AResizeIsRememberedForTheNextPreview) {
    openPanel();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+y")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewUp(); }, deadlineMs));
    QRect before;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            before = previewOnScreen();
            return before.isValid() && before == preview->previewWindow().geometry();
        },
        deadlineMs));

    // The window manager resizes it for the user. (A drag on its edge asks the window manager
    // for exactly that; openbox under Xvfb does not follow a drag made of synthetic pointer events,
    // so the resize itself is asked for here as another client would.)
    xdotool({QStringLiteral("windowsize"), QString::number(preview->previewWindow().winId()),
             QString::number(before.width() - 120), QString::number(before.height() - 80)});
    const QSize resized = before.size() - QSize(120, 80);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->previewWindow().size() == resized; }, deadlineMs))
        << preview->previewWindow().width() << "x" << preview->previewWindow().height();
    const std::string savedText = PreviewPlacement::sizeText(QSizeF(resized));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto saved = defaults->object(PreviewWindowController::sizeKey);
            return saved && saved->string() && *saved->string() == savedText;
        },
        deadlineMs));
    // Escape takes the preview away; the next one has the remembered size.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->previewWindow().isVisible(); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, deadlineMs));
    xdotool({QStringLiteral("key"), QStringLiteral("shift+space")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewUp(); }, deadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return previewOnScreen().size() == resized; }, deadlineMs))
        << previewOnScreen().width() << "x" << previewOnScreen().height();
}

TEST_F(PreviewX11Test, AClickIntoAnotherWindowClosesPanelAndPreview) {
    openPanel();
    xdotool({QStringLiteral("key"), QStringLiteral("shift+space")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewUp(); }, deadlineMs));
    const QPoint inside = probe.geometry().center();
    xdotool({QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, deadlineMs));
    EXPECT_FALSE(preview->previewWindow().isVisible());
}

} // namespace
} // namespace orvel
