#pragma once

#include "OrvelUI/Preview/Hosted/HostedPDF.h"
#include "OrvelUI/Preview/Hosted/HostedVideo.h"
#include "OrvelUI/Preview/Hosted/HostedWebPage.h"

class QWidget;

namespace orvel {

// What tavra-hosted-views.so offers: the previews whose libraries (the web engine, Qt Multimedia,
// Qt PDF and through them Qt Quick) load with the module when the first of them is shown, not
// with the program. Header-only and shared by both sides; no class of ours with a meta-object
// crosses, as the module holds no copy of our libraries.
struct HostedViews {
    // Raised with every change to this header or the views': a module of another build is refused.
    static constexpr int version = 1;
    static constexpr const char* fileName = "tavra-hosted-views.so";
    // The module's entry: its views for `version`, or null when it was built for another one.
    static constexpr const char* entryName = "tavraHostedViews";
    using Entry = const HostedViews*(int version);

    // Each view is a new child widget of `parent`.
    HostedWebPage* (*makeWebPage)(QWidget* parent, HostedWebPage::Hooks hooks);
    HostedVideo* (*makeVideo)(QWidget* parent, HostedVideo::Hooks hooks);
    HostedPDF* (*makePDF)(QWidget* parent);
};

} // namespace orvel
