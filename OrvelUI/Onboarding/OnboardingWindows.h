#pragma once

#include "OrvelUI/Onboarding/OnboardingController.h"
#include "OrvelUI/Onboarding/WhatsNew.h"

#include <functional>
#include <memory>
#include <span>

class QSystemTrayIcon;

namespace orvel {

class AppServices;
class FeedbackWindow;
class WhatsNewWindow;

// The first-run window, What's New and the feedback form as the shell opens them; while a hook is
// empty its window is not shown.
struct OnboardingHooks {
    std::function<void()> showOnboarding;
    // Raises the first-run window when it is open.
    std::function<void()> bringOnboardingForward;
    std::function<void(std::span<const WhatsNew::Release>)> showWhatsNew;
    std::function<void()> sendFeedback;
};

// What the windows are given: the services, the shell's hooks they fill, and the tray icon (none
// without a tray) that the welcome callout points at.
struct OnboardingHost {
    AppServices& services;
    OnboardingHooks& hooks;
    std::function<QSystemTrayIcon*()> statusItem;
};

// Owner of the first-run window, the What's New window and the feedback window for the life of
// the process. Made before the shell's launch, it fills the shell's onboarding hooks; the tray
// menu and the settings window reach the windows through them.
class OnboardingWindows {
public:
    explicit OnboardingWindows(OnboardingHost host,
                               OnboardingController::LoginItem loginItem = OnboardingController::desktopLoginItem());
    ~OnboardingWindows();
    OnboardingWindows(const OnboardingWindows&) = delete;
    OnboardingWindows& operator=(const OnboardingWindows&) = delete;

    // Opens the first-run window; Finish records the first run as done with the running version.
    void showOnboarding();
    void showWhatsNew(std::span<const WhatsNew::Release> releases);
    void openFeedback();

    // Each exists once it has been opened (the first-run window until Finish).
    OnboardingController* onboarding() const { return onboarding_.get(); }
    WhatsNewWindow* whatsNew() const { return whatsNew_.get(); }
    FeedbackWindow* feedback() const { return feedback_.get(); }
    // The feedback window, made now when it does not exist yet.
    FeedbackWindow& feedbackWindow();

private:
    OnboardingHost host_;
    AppServices& app_;
    OnboardingController::LoginItem loginItem_;
    std::unique_ptr<OnboardingController> onboarding_;
    std::unique_ptr<WhatsNewWindow> whatsNew_;
    std::unique_ptr<FeedbackWindow> feedback_;
};

} // namespace orvel
