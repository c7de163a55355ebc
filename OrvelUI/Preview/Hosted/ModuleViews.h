#pragma once

// Inside tavra-hosted-views.so only: the views its entry hands out.

#include "OrvelUI/Preview/Hosted/HostedViews.h"

namespace orvel::hosted {

HostedWebPage* makeWebPage(QWidget* parent, HostedWebPage::Hooks hooks);
HostedVideo* makeVideo(QWidget* parent, HostedVideo::Hooks hooks);
HostedPDF* makePDF(QWidget* parent);

} // namespace orvel::hosted
