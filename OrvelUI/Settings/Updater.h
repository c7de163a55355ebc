#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace orvel {

// What the settings need of a software-update framework: its automatic-check flag and a check
// the user asks for.
class UpdateController {
public:
    virtual ~UpdateController() = default;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual void checkForUpdates() = 0;
};

// The application's update wrapper. Linux installs come from the distribution's packages, so
// there is no update framework in this build: the wrapper is made without a controller and the
// Updates pane says so. It still answers which channels a check may use, from `wantsBeta`.
// Main thread only.
class Updater {
public:
    // Where a build would name its update feed and the key that verifies updates.
    struct Configuration {
        std::string feedURL;
        std::string publicKey;
    };
    using MakeController = std::function<std::unique_ptr<UpdateController>()>;

    static constexpr std::string_view betaChannel = "beta";
    // A build-setting reference that the build left unexpanded.
    static constexpr std::string_view unexpandedReference = "$(";

    // Updates are configured when both entries are present and the feed holds no unexpanded
    // reference (the key is not looked at for one).
    static bool isConfigured(const Configuration& configuration);

    // The controller is made, once, only for a configured build that has a framework to make it.
    explicit Updater(const Configuration& configuration = {}, const MakeController& make = {});

    // None: updates are not configured in this build. Fixed for the life of the wrapper.
    UpdateController* controller() const { return controller_.get(); }

    // {"beta"} while `wantsBeta` answers true, else none; asked at every check.
    std::set<std::string> allowedChannels() const;

    std::function<bool()> wantsBeta = [] { return false; };

private:
    std::unique_ptr<UpdateController> controller_;
};

} // namespace orvel
