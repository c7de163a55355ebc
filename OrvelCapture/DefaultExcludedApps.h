#pragma once

#include <set>
#include <string>

namespace orvel {

// The identifiers of password managers and of the system's password and keychain
// applications whose copies are never captured unless the user says otherwise: the default
// of the setting excludedBundleIDs. The privacy gate itself never falls back to it.
const std::set<std::string>& defaultExcludedBundleIDs();

} // namespace orvel
