#pragma once

// Internal to the platform layer's X11 sources: included by .cpp files only.

#include "OrvelPlatform/Input/KeyCodes.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvel {

// The server's keyboard and modifier mappings, read afresh for each use so that a
// layout switch made since the last use is followed.
class X11Keymap {
public:
    static std::optional<X11Keymap> read(xcb_connection_t* connection);

    // The first key whose mapping holds the keysym (lowest level first, as Xlib
    // searches); 0 when no key of the current keymap produces it.
    xcb_keycode_t keycode(std::uint32_t keysym) const;

    // The X modifier bits of a chord. Ctrl and Shift are fixed; Alt and Super are
    // whichever modifiers hold Alt_L and Super_L (Mod1 and Mod4 on any usual keymap).
    std::uint16_t mask(KeyCodes::Modifiers modifiers) const;
    // Every bit mask() can give: the bits a key press is compared on.
    std::uint16_t chordMask() const;
    // The modifier Num Lock sets; 0 when the keymap has none.
    std::uint16_t numLockMask() const;

    // A key that sets the modifier, to press it: Control_L, Alt_L, Super_L or Shift_L
    // when the keymap has it, else any key of that modifier's row; 0 when none.
    xcb_keycode_t ctrlKey() const;
    xcb_keycode_t altKey() const;
    xcb_keycode_t superKey() const;
    xcb_keycode_t shiftKey() const;

    // The keys of every modifier row except Lock's: the keys to let go of before posting.
    std::vector<xcb_keycode_t> modifierKeys() const;
    // The modifier bits of the rows that hold the key; 0 for a key of no modifier.
    std::uint16_t modifierBits(xcb_keycode_t key) const;

private:
    std::uint16_t maskHolding(std::uint32_t keysym) const;
    xcb_keycode_t keyFor(std::uint32_t keysym, std::uint16_t mask) const;

    xcb_keycode_t minKeycode_ = 0;
    int symsPerKeycode_ = 0;
    std::vector<std::uint32_t> syms_;
    int keysPerModifier_ = 0;
    std::vector<xcb_keycode_t> modifierMap_; // 8 rows: Shift, Lock, Control, Mod1..Mod5
};

} // namespace orvel
