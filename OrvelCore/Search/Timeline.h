#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Search/TimelineGroup.h"
#include "OrvelCore/Search/TimelineSection.h"

#include <span>
#include <vector>

namespace orvel {
class Calendar;
}

// Day sections of the unsearched history: Pinned, Today, Yesterday, a weekday for the rest of
// the past week, then one section per month. Days are calendar days of the given calendar.
namespace orvel::Timeline {

// Today for anything from the start of today on (later dates too), Yesterday, a day for two
// to six days back, a month before that. Never pinned or results.
TimelineSection section(Date date, Date now, const Calendar& calendar);

// Pinned headers under Pinned, the others by their last use; adjacent headers of an equal
// section share a group, so a section that comes back later starts a second group.
std::vector<TimelineGroup> group(std::span<const ClipHeader> headers, Date now, const Calendar& calendar);

} // namespace orvel::Timeline
