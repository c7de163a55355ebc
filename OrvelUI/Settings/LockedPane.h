#pragma once

#include "OrvelCore/Settings/LockRule.h"

#include <functional>
#include <string>

namespace orvel {

// "Lock " and "everything" or the kind's word, then " from " and the application's name when the
// rule names one. The stored application name is not used: it is looked up each time.
std::string lockRuleSentence(const LockRule& rule, const std::function<std::string(const std::string&)>& appName);

} // namespace orvel
