#pragma once

#include "OrvelCore/Base/Date.h"

namespace orvel {

// A closed interval of time: both ends lie inside. Its end is never before its start.
struct DateInterval {
    Date start;
    Date end;

    bool contains(Date date) const { return start <= date && date <= end; }

    friend bool operator==(const DateInterval&, const DateInterval&) = default;
};

} // namespace orvel
