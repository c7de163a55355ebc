#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel {

// What the paste service needs from the OS to type keys into another application.
// Key codes and modifiers are the settings' Carbon values (see KeyCodes.h).
class KeyPoster {
public:
    // The most Left-arrow presses one caret move posts.
    static constexpr int caretMoveLimit = 2000;

    virtual ~KeyPoster() = default;

    // Whether synthetic key events can be posted at all (on X11: the server has XTEST).
    virtual bool isTrusted() const = 0;

    // One ⌘V (Ctrl+V on Linux), whatever modifiers the user still holds.
    virtual void postCommandV() = 0;

    // One press of a key with exactly the given Carbon modifiers.
    virtual void postKey(std::uint16_t keyCode, std::uint32_t modifiers) = 0;

    // caretPresses(count) presses of Left arrow without modifiers; nothing unless trusted.
    virtual void moveCaretLeft(int count) = 0;

    // The key that types the character on the current keyboard layout, if any.
    virtual std::optional<std::uint16_t> virtualKeyCode(std::string_view character) const = 0;

    // How many presses a caret move of `count` makes: none for 0 or less, at most the limit.
    static int caretPresses(int count) { return std::clamp(count, 0, caretMoveLimit); }
};

} // namespace orvel
