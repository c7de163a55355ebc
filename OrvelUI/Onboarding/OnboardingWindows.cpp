#include "OrvelUI/Onboarding/OnboardingWindows.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/App/AppServices.h"
#include "OrvelUI/Onboarding/FeedbackView.h"
#include "OrvelUI/Onboarding/OnboardingView.h"
#include "OrvelUI/Onboarding/WhatsNewView.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <vector>

namespace orvel {
namespace {

const Logger log("app");

} // namespace

OnboardingWindows::OnboardingWindows(OnboardingHost host, OnboardingController::LoginItem loginItem)
    : host_(std::move(host)), app_(host_.services), loginItem_(std::move(loginItem)) {
    host_.hooks = OnboardingHooks{
        .showOnboarding = [this] { showOnboarding(); },
        .bringOnboardingForward = [this] {
            if (!onboarding_ || onboarding_->view() == nullptr) {
                return;
            }
            onboarding_->show();
            // Asked from another process: Qt's own activation may be refused as focus stealing.
            // Asked always: just after a minimize Qt may not have heard of the focus loss yet.
            WindowChrome::requestActivation(*onboarding_->view()->window());
        },
        .showWhatsNew = [this](std::span<const WhatsNew::Release> releases) { showWhatsNew(releases); },
        .sendFeedback = [this] { openFeedback(); },
    };
}

// The shell outlives the windows: its hooks must not reach them afterwards.
OnboardingWindows::~OnboardingWindows() {
    host_.hooks = {};
}

void OnboardingWindows::showOnboarding() {
    // A controller made before is replaced, window and all.
    onboarding_ = std::make_unique<OnboardingController>(
        app_, host_.statusItem,
        [this] {
            app_.preferences().setOnboardingCompleted(true);
            app_.preferences().setLastSeenVersion(AppPaths::appVersion());
            log.notice("first run finished");
            // Finish is still running in the controller: it goes once that has returned.
            if (OnboardingController* finished = onboarding_.release()) {
                finished->deleteLater();
            }
        },
        loginItem_);
    onboarding_->show();
    log.notice("showing the first-run window");
}

void OnboardingWindows::showWhatsNew(std::span<const WhatsNew::Release> releases) {
    if (!whatsNew_) {
        whatsNew_ = std::make_unique<WhatsNewWindow>();
    }
    const Shortcut& shortcut = app_.preferences().shortcut();
    whatsNew_->show({releases.begin(), releases.end()},
                    QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers)));
    log.notice("showing What's New ({} releases)", releases.size());
}

FeedbackWindow& OnboardingWindows::feedbackWindow() {
    if (!feedback_) {
        feedback_ = std::make_unique<FeedbackWindow>(app_);
    }
    return *feedback_;
}

void OnboardingWindows::openFeedback() {
    feedbackWindow().open();
}

} // namespace orvel
