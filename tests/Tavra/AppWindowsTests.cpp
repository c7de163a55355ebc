// The program's windows joined to the application controller, offscreen, over the fakes of the
// controller's tests: what reaches the panel, the tray menu and the settings from the services.
#include "OrvelUI/AppTestSupport.h"

#include "OrvelCapture/PasteboardAccessProvider.h"
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelUI/Panel/PanelView.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "Tavra/AppWindows.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvel {
namespace {

// The clipboard-access override for the launch of one test (it is read as the monitor is made).
class AccessOverride {
public:
    explicit AccessOverride(const char* state) { ::setenv(PasteboardAccessProvider::overrideVariable, state, 1); }
    ~AccessOverride() { ::unsetenv(PasteboardAccessProvider::overrideVariable); }
};

class AppWindowsTest : public ::testing::Test {
protected:
    std::filesystem::path data() const { return folder / "data"; }
    std::filesystem::path config() const { return folder / "config"; }

    // A clip an earlier run stored, and the settings it left.
    void earlierRun() {
        auto store = ClipStore::open(data());
        ASSERT_TRUE(store);
        ClipDraft draft;
        const std::string text = "stored before";
        draft.items.push_back({{{"public.utf8-plain-text", Bytes(text.begin(), text.end())}}});
        draft.plainText = text;
        draft.capturedAt = Date{1000};
        ASSERT_TRUE((*store)->insert(draft, Classifier::classify(draft)));
        test::writeSettings(config(), [](Preferences& preferences) {
            preferences.setRestorePreviousClipboard(true);
            preferences.setOnboardingCompleted(true);
        });
    }
    // Launches with the windows and waits until they are built.
    void launch() {
        controller = std::make_unique<AppController>(test::fakeDesktop(data(), config(), probe));
        windows = std::make_unique<AppWindows>(*controller);
        ASSERT_TRUE(controller->launch());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady() && windows->panel() != nullptr; }, 5000));
    }
    void TearDown() override {
        windows.reset();
        controller.reset();
    }

    test::TempFolder folder;
    test::AppProbe probe;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<AppWindows> windows;
};

TEST_F(AppWindowsTest, ABlockedClipboardShowsTheBannerKeepsTheClipboardUnreadAndWarnsInTheTray) {
    earlierRun();
    {
        AccessOverride denied("denied");
        launch();
    }
    PanelController& panel = *windows->panel();
    EXPECT_EQ(panel.model().pasteboardAccess(), PasteboardAccess::denied);

    // The panel opens with the banner, having asked for the state again.
    int refreshes = 0;
    controller->access().setRefresh([&] {
        ++refreshes;
        controller->monitor()->refreshAccess();
    });
    panel.show();
    EXPECT_EQ(refreshes, 1);
    auto* view = qobject_cast<PanelView*>(panel.panel().content());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->banner()->isVisibleTo(view));

    // A paste does not read the clipboard to restore it later.
    probe.pasteboard->write({{{"public.utf8-plain-text", Bytes{'p', 'r', 'e', 'v'}}}});
    const auto before = probe.pasteboard->changeCount();
    const std::size_t reads = probe.pasteboard->dataRequests();
    panel.commit({controller->library()->headers().front()}, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.pasteboard->changeCount() > before; }, 5000));
    EXPECT_EQ(probe.pasteboard->dataRequests(), reads);

    // The tray warns first, and its entry opens the settings where the state is explained.
    QMenu menu;
    ASSERT_TRUE(controller->populateStatusMenu);
    controller->populateStatusMenu(menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    QAction* warning = menu.actions().front();
    EXPECT_EQ(warning->text(), QStringLiteral("The system is blocking Tavra from the clipboard\u2026"));
    EXPECT_EQ(warning->toolTip(), QStringLiteral("New copies aren\u2019t being saved. Set Tavra to Allow."));
    warning->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->settings() != nullptr; }, 5000));
    EXPECT_EQ(controller->settings()->state().section(), SettingsSection::privacy);
}

TEST_F(AppWindowsTest, AnUnrestrictedClipboardShowsNoBannerNorWarning) {
    earlierRun();
    launch();
    PanelController& panel = *windows->panel();
    EXPECT_EQ(panel.model().pasteboardAccess(), PasteboardAccess::unrestricted);
    panel.show();
    auto* view = qobject_cast<PanelView*>(panel.panel().content());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->banner()->isVisibleTo(view));
    QMenu menu;
    controller->populateStatusMenu(menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_FALSE(menu.actions().front()->text().contains(QStringLiteral("Clipboard")));
}

} // namespace
} // namespace orvel
