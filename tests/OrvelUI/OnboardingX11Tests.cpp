// The first-run window and the feedback form as real windows under Xvfb and openbox
// (scripts/x11-session.sh): typed into and clicked with xdotool, the mail handed to a fake
// xdg-email on PATH that records its arguments.
#include "AppTestSupport.h"
#include "X11Tools.h"

#include "OrvelCore/Base/BuildSettings.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Onboarding/FeedbackView.h"
#include "OrvelUI/Onboarding/OnboardingController.h"
#include "OrvelUI/Onboarding/OnboardingView.h"
#include "OrvelUI/Onboarding/OnboardingWindows.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Each test builds its app on a fresh folder and probe. Both are fixture members, so they outlive
// the app, which is a local of the test body.
class OnboardingX11Test : public ::testing::Test {
protected:
    // Uses EXPECT because a fatal ASSERT cannot sit in a function that returns a value. A failed
    // launch is therefore recorded and the caller still gets the app. Waiting for capture matters
    // because a copy made right afterwards has to be noticed.
    std::unique_ptr<AppController> running() {
        auto app = std::make_unique<AppController>(test::fakeDesktop(folder / "data", folder / "config", probe));
        EXPECT_TRUE(app->launch());
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->isCaptureReady(); }, 5000));
        return app;
    }
    // The pointer moves in screen coordinates, so the widget's centre is mapped to global first.
    // The widget must be on screen and uncovered, as the click lands on whatever is at that point.
    static void click(const QWidget& widget) {
        const QPoint centre = widget.mapToGlobal(widget.rect().center());
        test::xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
    }

    test::TempFolder folder;
    test::AppProbe probe;
};

TEST_F(OnboardingX11Test, FeedbackIsHandedToXdgEmailWithDiagnosticsThatHoldNoClipText) {
    // The closing digits are also searched for on their own, so a shortened copy of the clip in
    // the mail would be caught too.
    const std::string secret = "clip text that must stay home 4711";
    auto app = running();
    test::copyText(*probe.pasteboard, secret);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->library()->headers().size() == 1; }, 5000));

    // xdg-email as a script of the test's own, first on PATH.
    test::TempFolder bin;
    // Each argument is written with a NUL after it, since the body itself contains newlines and
    // could not be split on them.
    const auto recorded = bin / "arguments";
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                                     << recorded.string() << "'\n";
    // A file made by ofstream is not executable. The stream is a temporary, so the script is
    // already flushed and closed here.
    std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()) + ":" + path);

    OnboardingWindows windows(app->onboardingHost());
    app->sendFeedback();
    // Read without waiting: the window has to exist by the time sendFeedback() returns.
    FeedbackWindow* window = windows.feedback();
    ASSERT_NE(window, nullptr);
    // Both Qt and the X server must agree on the focus, because the typing below names no window
    // and goes to whichever one holds the keyboard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow() && test::activeWindow() == window->winId(); }, 5000));
    // The diagnostics shown say how many clips there are, never what they hold.
    EXPECT_NE(window->view()->diagnosticsLabel()->text().indexOf(QStringLiteral("Clips: 1 (text=1)")), -1);

    test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("Crash & burn")});
    // Return has to add a line to the message here, not send the form.
    test::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("second line")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->view()->message() == QStringLiteral("Crash & burn\nsecond line"); }, 5000))
        << window->view()->message().toStdString();
    ASSERT_TRUE(window->view()->sendButton()->isEnabled());
    // The whole form fits in its window.
    const QWidget& send = *window->view()->sendButton();
    EXPECT_TRUE(window->rect().contains(QRect(send.mapTo(window, QPoint()), send.size())));
    click(*window->view()->sendButton());
    const bool closed = QTest::qWaitFor([&] { return !window->isVisible(); }, 10000);
    // PATH is put back before the result is asserted, since a failed ASSERT leaves the test at
    // once.
    qputenv("PATH", path);
    ASSERT_TRUE(closed) << window->view()->errorLabel()->text().toStdString() << " sending "
                        << !window->view()->editor()->isReadOnly();

    QFile file(QString::fromStdString(recorded.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
    // The NUL after the last argument leaves an empty piece at the end: "a", NUL, "b", NUL splits
    // into "a", "b" and "".
    arguments.removeLast();
    ASSERT_EQ(arguments.size(), 6) << arguments.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(arguments.mid(0, 4), (QStringList{"--utf8", "--subject", "Tavra feedback", "--body"}));
    const QString body = arguments[4];
    EXPECT_TRUE(body.startsWith(QStringLiteral("Crash & burn\nsecond line\n\n\u2014 Diagnostics (no clipboard content) "
                                               "\u2014\nTavra ")))
        << body.toStdString();
    EXPECT_NE(body.indexOf(QStringLiteral("Clips: 1 (text=1)")), -1);
    EXPECT_EQ(body.indexOf(QString::fromStdString(secret)), -1);
    EXPECT_EQ(body.indexOf(QStringLiteral("4711")), -1);
    EXPECT_EQ(arguments[5], QString::fromStdString(BuildSettings::current().supportEmail));
}

TEST_F(OnboardingX11Test, TheFirstRunWindowFloatsUntilItFirstLosesTheKeyboard) {
    auto app = running();
    OnboardingController::LoginItem noLogin{[] { return false; }, [](bool) {}};
    OnboardingWindows windows(app->onboardingHost(), noLogin);
    windows.showOnboarding();
    OnboardingController* controller = windows.onboarding();
    ASSERT_NE(controller, nullptr);
    QWidget* window = controller->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow() && test::activeWindow() == window->winId(); }, 5000));
    EXPECT_TRUE(controller->isFloating());

    test::ProbeWindow<> other(QSize(300, 200));
    ASSERT_TRUE(other.showFocused());
    // Focus loss reaches the controller through the event loop, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isFloating(); }, 5000));
    EXPECT_TRUE(window->isVisible());
    // Back to the first-run window: it stays at the normal level.
    window->activateWindow();
    // Activation is also requested through the window manager, and --sync blocks until it has
    // happened.
    test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000));
    EXPECT_FALSE(controller->isFloating());

    // Return thrice: Get Started, Continue (XTEST is there), Finish.
    EXPECT_TRUE(controller->view()->trusted());
    for (int press = 0; press < 3; ++press) {
        test::xdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(window->winId()),
                       QStringLiteral("Return")});
        // The step expected after this press: press 0 gives index 1 and press 1 gives index 2.
        // Press 2 would give 3, so it is clamped to stay in range and goes unchecked, as that
        // press finishes. Waiting for each step keeps the next Return from arriving early.
        const auto step = OnboardingView::allSteps[std::min<std::size_t>(static_cast<std::size_t>(press) + 1, 2)];
        if (press < 2) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return controller->view()->step() == step; }, 5000)) << press;
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->preferences().onboardingCompleted(); }, 5000));
    // Finishing also drops the controller, so the controller and window pointers are not used
    // after the last press.
    EXPECT_EQ(windows.onboarding(), nullptr);
}

} // namespace
} // namespace orvel
