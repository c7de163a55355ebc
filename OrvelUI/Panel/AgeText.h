#pragma once

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"

#include <string>
#include <string_view>

namespace orvel {

// The short label of when a clip was last used: the time alone today and yesterday, weekday and
// time within a week, month and day beyond. "Today" is the day holding `now`, never the system
// clock's, so a caller holding another time gets labels that agree with it.
std::string ageText(Date date, Date now);
// In that calendar and locale ("en_US", "de_DE"); the plain form reads the user's.
std::string ageText(Date date, Date now, const Calendar& calendar, std::string_view localeID);

// The time of day as rows show it today: the locale's short time, never with seconds. An empty
// locale id is the user's.
std::string shortTimeText(Date date, const Calendar& calendar = Calendar::current(), std::string_view localeID = {});

} // namespace orvel
