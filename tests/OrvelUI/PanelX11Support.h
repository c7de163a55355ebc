#pragma once
// The panel controller on the real desktop of the x11 session: the window manager says which
// window is active, xdotool presses the keys.
#include "PanelTestSupport.h"
#include "X11Tools.h"

#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelUI/Panel/OrvelPanel.h"

#include <QTest>
#include <QWindow>

#include <memory>

namespace orvel::test {

// Shown, exposed and active in the window manager's eyes too.
inline bool panelActive(PanelController& controller) {
    OrvelPanel& panel = controller.panel();
    return panel.isVisible() && panel.windowHandle() != nullptr && panel.windowHandle()->isExposed() &&
           activeWindow() == panel.winId() && panel.isActiveWindow();
}

// Presses the panel's shortcut (registered by the test) and waits until the panel is up.
inline void openWithShortcut(PanelController& controller, const PanelViewModel& model, int deadlineMs) {
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(controller); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPresented(); }, deadlineMs));
}

class DesktopPanelTest : public PanelTest {
protected:
    void TearDown() override {
        controller.reset();
        PanelTest::TearDown();
    }
    // Replaces the fixture's controller by one that asks the window manager what is active.
    void useRealDesktop() {
        realDesktop = std::make_unique<X11ActiveWindow>();
        controller = std::make_unique<PanelController>(*model, *preferences, *pasteService, *lockService,
                                                       *realDesktop);
    }
    bool panelActive() { return test::panelActive(*controller); }

    std::unique_ptr<X11ActiveWindow> realDesktop;
};

} // namespace orvel::test
