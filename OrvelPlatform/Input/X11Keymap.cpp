/*
 * Takes a snapshot of the X server's keyboard and modifier mappings and answers lookups from it
 * without asking the server again. read() fills two flat tables: keysyms, with a fixed number per
 * keycode, and modifier keys, in eight equal rows. The lookups build on each other: keycode()
 * turns a keysym into a key, maskHolding() finds that key's row, and mask() and keyFor() turn this
 * into modifier bits or a key to press.
 */
#include "OrvelPlatform/Input/X11Keymap.h"

#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

namespace orvel {
namespace {

constexpr std::uint16_t shiftBit = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t lockBit = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t controlBit = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t mod1Bit = XCB_MOD_MASK_1;
constexpr std::uint16_t mod4Bit = XCB_MOD_MASK_4;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

std::optional<X11Keymap> X11Keymap::read(xcb_connection_t* connection) {
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        return std::nullopt;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    // Both requests go out before either reply is awaited, so the two mappings cost one round
    // trip.
    auto keyboardCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
    auto modifierCookie = xcb_get_modifier_mapping(connection);
    Reply<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(connection, keyboardCookie, nullptr));
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr));
    if (!keyboard || !modifiers) {
        return std::nullopt;
    }
    X11Keymap map;
    map.minKeycode_ = setup->min_keycode;
    map.symsPerKeycode_ = keyboard->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    map.syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(keyboard.get()));
    map.keysPerModifier_ = modifiers->keycodes_per_modifier;
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    map.modifierMap_.assign(keys, keys + xcb_get_modifier_mapping_keycodes_length(modifiers.get()));
    return map;
}

xcb_keycode_t X11Keymap::keycode(std::uint32_t keysym) const {
    if (keysym == 0 || symsPerKeycode_ == 0) {
        return 0;
    }
    const auto keyCount = static_cast<int>(syms_.size()) / symsPerKeycode_;
    // The level is the outer loop, so an unshifted match on a later key beats a shifted one on an
    // earlier key. With 7 keysyms per keycode and lowest keycode 8, a match at index 14 is key 2,
    // level 0, and returns keycode 10.
    for (int level = 0; level < symsPerKeycode_; ++level) {
        for (int key = 0; key < keyCount; ++key) {
            if (syms_[static_cast<std::size_t>(key * symsPerKeycode_ + level)] == keysym) {
                return static_cast<xcb_keycode_t>(minKeycode_ + key);
            }
        }
    }
    return 0;
}

std::uint16_t X11Keymap::maskHolding(std::uint32_t keysym) const {
    const xcb_keycode_t key = keycode(keysym);
    if (key == 0) {
        return 0;
    }
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < keysPerModifier_; ++i) {
            if (modifierMap_[static_cast<std::size_t>(row * keysPerModifier_ + i)] == key) {
                // Row numbers are bit positions in X's modifier mask: row 3 gives 8, which is
                // Mod1, and row 6 gives 64, Mod4.
                return static_cast<std::uint16_t>(1u << row);
            }
        }
    }
    return 0;
}

std::uint16_t X11Keymap::mask(KeyCodes::Modifiers m) const {
    std::uint16_t bits = 0;
    if (m.ctrl) {
        bits |= controlBit;
    }
    if (m.shift) {
        bits |= shiftBit;
    }
    if (m.alt) {
        // When no key has Alt_L, or its key is in no row, Mod1 stands in, so altKey() always has a
        // bit to pass to keyFor().
        const std::uint16_t alt = maskHolding(XK_Alt_L);
        bits |= alt != 0 ? alt : mod1Bit;
    }
    if (m.super) {
        const std::uint16_t super = maskHolding(XK_Super_L);
        bits |= super != 0 ? super : mod4Bit;
    }
    return bits;
}

// With Alt on Mod1 and Super on Mod4 this is 4 + 8 + 64 + 1 = 77. A Ctrl chord pressed under Caps
// Lock arrives as 4 + 2 = 6, and 6 & 77 is 4, so it still matches.
std::uint16_t X11Keymap::chordMask() const {
    return mask({.ctrl = true, .alt = true, .super = true, .shift = true});
}

std::uint16_t X11Keymap::numLockMask() const {
    return maskHolding(XK_Num_Lock);
}

xcb_keycode_t X11Keymap::keyFor(std::uint32_t keysym, std::uint16_t bit) const {
    if (const xcb_keycode_t key = keycode(keysym); key != 0) {
        return key;
    }
    // The bit must not be 0: countr_zero would give 16, far past the eight rows.
    const int row = std::countr_zero(bit);
    for (int i = 0; i < keysPerModifier_; ++i) {
        if (const auto key = modifierMap_[static_cast<std::size_t>(row * keysPerModifier_ + i)]; key != 0) {
            return key;
        }
    }
    return 0;
}

xcb_keycode_t X11Keymap::ctrlKey() const {
    return keyFor(XK_Control_L, controlBit);
}
xcb_keycode_t X11Keymap::altKey() const {
    return keyFor(XK_Alt_L, mask({.alt = true}));
}
xcb_keycode_t X11Keymap::superKey() const {
    return keyFor(XK_Super_L, mask({.super = true}));
}
xcb_keycode_t X11Keymap::shiftKey() const {
    return keyFor(XK_Shift_L, shiftBit);
}

// Gathers every row that holds the key, where maskHolding() stops at the first. Key 0 marks an
// empty slot, so it must not match.
std::uint16_t X11Keymap::modifierBits(xcb_keycode_t key) const {
    std::uint16_t bits = 0;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < keysPerModifier_; ++i) {
            if (key != 0 && modifierMap_[static_cast<std::size_t>(row * keysPerModifier_ + i)] == key) {
                bits = static_cast<std::uint16_t>(bits | (1u << row));
            }
        }
    }
    return bits;
}

std::vector<xcb_keycode_t> X11Keymap::modifierKeys() const {
    std::vector<xcb_keycode_t> keys;
    for (int row = 0; row < 8; ++row) {
        if ((1u << row) == lockBit) {
            continue; // Caps Lock is a latch: letting its key go changes nothing
        }
        for (int i = 0; i < keysPerModifier_; ++i) {
            const auto key = modifierMap_[static_cast<std::size_t>(row * keysPerModifier_ + i)];
            // A key can sit in several rows; listing it once keeps X11KeyPoster::press() from
            // releasing it twice.
            if (key != 0 && std::ranges::find(keys, key) == keys.end()) {
                keys.push_back(key);
            }
        }
    }
    return keys;
}

} // namespace orvel
