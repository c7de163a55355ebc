#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Search/TimelineSection.h"

#include <vector>

namespace orvel {

// A headed run of clips, in the order of the list they came from. Its identity is its section.
struct TimelineGroup {
    TimelineSection section;
    std::vector<ClipHeader> clips;

    const TimelineSection& id() const { return section; }
};

} // namespace orvel
