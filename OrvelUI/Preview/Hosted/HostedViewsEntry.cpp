// The entry of tavra-hosted-views.so.

#include "OrvelUI/Preview/Hosted/ModuleViews.h"

#include "OrvelCore/Base/LoadableModule.h"

namespace {

// Has static storage, so the pointer handed out stays valid while the module is loaded.
constexpr orvel::HostedViews views{
    .makeWebPage = &orvel::hosted::makeWebPage,
    .makeVideo = &orvel::hosted::makeVideo,
    .makePDF = &orvel::hosted::makePDF,
};

} // namespace

// Looked up by the string in HostedViews::entryName, so both names must match.
TAVRA_MODULE_EXPORT const orvel::HostedViews* tavraHostedViews(int version) {
    return version == orvel::HostedViews::version ? &views : nullptr;
}
