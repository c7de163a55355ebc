/*
 * Fills one constant settings object on the first call and returns a reference to it every time.
 */
#include "OrvelCore/BuildSettings.h"

#include "OrvelCore/BuildSettingsValues.h"

namespace orvel {

const BuildSettings& BuildSettings::current() {
    static const BuildSettings settings{
        .version = TAVRA_BUILD_VERSION,
        .storageName = TAVRA_BUILD_STORAGE_NAME,
    };
    return settings;
}

} // namespace orvel
