#pragma once

#include "OrvelUI/Onboarding/OnboardingController.h"
#include "OrvelUI/Onboarding/WhatsNew.h"

#include <memory>
#include <span>

namespace orvel {

class AppController;
class FeedbackWindow;
class WhatsNewWindow;

// Owner of the first-run window, the What's New window and the feedback window for the life of
// the process. Made before the controller's launch, it installs the controller's onboarding
// hooks; the tray menu and the settings window reach the windows through the controller
// (AppController::openWhatsNew(), AppController::sendFeedback()).
class OnboardingWindows {
public:
    explicit OnboardingWindows(AppController& app,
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
    AppController& app_;
    OnboardingController::LoginItem loginItem_;
    std::unique_ptr<OnboardingController> onboarding_;
    std::unique_ptr<WhatsNewWindow> whatsNew_;
    std::unique_ptr<FeedbackWindow> feedback_;
};

} // namespace orvel
