#include "OrvelUI/Settings/Updater.h"

namespace orvel {

bool Updater::isConfigured(const Configuration& configuration) {
    return !configuration.feedURL.empty() && !configuration.publicKey.empty() &&
           configuration.feedURL.find(unexpandedReference) == std::string::npos;
}

Updater::Updater(const Configuration& configuration, const MakeController& make) {
    if (isConfigured(configuration) && make) {
        controller_ = make();
    }
}

std::set<std::string> Updater::allowedChannels() const {
    if (wantsBeta && wantsBeta()) {
        return {std::string(betaChannel)};
    }
    return {};
}

} // namespace orvel
