#include "OrvelCore/Base/BuildSettings.h"

#include "OrvelCore/Base/BuildSettingsValues.h"

namespace orvel {

const BuildSettings& BuildSettings::current() {
    static const BuildSettings settings{
        .version = TAVRA_BUILD_VERSION,
        .storageName = TAVRA_BUILD_STORAGE_NAME,
        .rulesURL = TAVRA_BUILD_RULES_URL,
        .rulesPublicKey = TAVRA_BUILD_RULES_PUBLIC_KEY,
    };
    return settings;
}

} // namespace orvel
