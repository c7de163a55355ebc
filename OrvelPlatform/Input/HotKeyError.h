#pragma once

#include <string_view>

namespace orvel {

// Why a global shortcut could not be registered.
enum class HotKeyError {
    taken,       // another application (or another shortcut of ours) holds the chord
    unknownKey,  // the key code names no key a shortcut can use
    notOnLayout, // no key of the current keyboard layout produces the key
    unavailable, // no X11 display
    refused,     // the X server refused for another reason
};

std::string_view message(HotKeyError error);

} // namespace orvel
