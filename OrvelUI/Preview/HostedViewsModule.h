#pragma once

#include <string>

namespace orvel {

struct HostedViews;

// Loads tavra-hosted-views.so, the web page, video and PDF previews, when the first of them is
// shown: their libraries cost a launch that shows none of them nothing. Main thread only.
class HostedViewsModule {
public:
    // The module's views, loaded on the first call. Null when the module cannot be loaded (or
    // was built for another version of the views), logged once: the previews then show what
    // they show for a file they cannot render.
    static const HostedViews* views();

    // Tests: the following views() loads `fileName` from the module folder instead; an empty
    // name goes back to the real module.
    static void useFileForTesting(std::string fileName);
};

} // namespace orvel
