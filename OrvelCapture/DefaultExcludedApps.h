#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvel {

// The identifiers of the Linux password managers and keyring managers whose copies are never
// captured unless the user says otherwise: the default of the setting excludedBundleIDs. Each
// application is listed by the desktop-file ids its packages install and by its window class,
// because a window whose desktop entry is missing is known by its class. The privacy gate itself
// never falls back to it.
const std::set<std::string>& defaultExcludedBundleIDs();

// The default list of earlier versions (application identifiers of another system): a stored
// list equal to it was never chosen by the user and gives way to the list above.
const std::set<std::string>& legacyExcludedBundleIDs();

// The product name of an identifier of the default list ("KeePassXC"), ignoring ASCII case;
// none for any other identifier.
std::optional<std::string_view> defaultExcludedAppName(std::string_view identifier);

} // namespace orvel
