/*
 * Turns each shortcut registration error into an English sentence; the returned views point at
 * string literals and so never dangle.
 */
#include "OrvelPlatform/Input/HotKeyError.h"

namespace orvel {

std::string_view message(HotKeyError error) {
    switch (error) {
    case HotKeyError::taken: return "This shortcut is already used by another application.";
    case HotKeyError::unknownKey: return "This key cannot be used in a shortcut.";
    case HotKeyError::notOnLayout: return "The current keyboard layout has no key for this shortcut.";
    case HotKeyError::unavailable: return "Global shortcuts need an X11 session.";
    case HotKeyError::refused: return "The X server refused this shortcut.";
    }
    // Reached only by a value outside the enumerators, which gives an empty text.
    return {};
}

} // namespace orvel
