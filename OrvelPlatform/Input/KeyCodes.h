#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Settings and logic keep virtual key codes in the Carbon numbering of the ANSI
// keyboard and Carbon modifier masks. This is the one place that translates them
// for the Linux desktop: a key code stands for the X keysym of the same key on a
// US layout, and ⌘ = Ctrl, ⌥ = Alt, ⌃ = Super, ⇧ = Shift.
namespace orvel::KeyCodes {

// Modifier masks, named for the Linux key each stands for. The bit values are the Carbon ones
// that stored settings have always held (0x100 was written for Ctrl, 0x1000 for Super), so
// shortcuts saved by earlier versions read back as the same keys.
inline constexpr std::uint32_t ctrlMask = 0x100;
inline constexpr std::uint32_t shiftMask = 0x200;
inline constexpr std::uint32_t altMask = 0x800;
inline constexpr std::uint32_t superMask = 0x1000;

// Key codes that code refers to by name.
inline constexpr std::uint16_t ansiC = 8;
inline constexpr std::uint16_t ansiV = 9;
inline constexpr std::uint16_t ansiL = 37;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51; // Backspace
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t pageUp = 116;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t pageDown = 121;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;

// The modifiers of a chord as Linux names them.
struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool super = false;
    bool shift = false;

    bool operator==(const Modifiers&) const = default;
};

// ⌘ -> Ctrl, ⌥ -> Alt, ⌃ -> Super, ⇧ -> Shift; other bits are ignored.
Modifiers modifiers(std::uint32_t carbonModifiers);
std::uint32_t carbonModifiers(Modifiers modifiers);

// The keysym of the key on a US layout (lower-case for letters); none for keys
// that have no place in a shortcut (modifier keys, media keys) or unknown codes.
std::optional<std::uint32_t> keysym(std::uint32_t keyCode);

// The key code of a keysym, for recording a shortcut from a key event: accepts
// both cases of a letter and the shifted symbols of the US layout ("!" is the 1 key).
std::optional<std::uint16_t> keyCode(std::uint32_t keysym);

// The key that types one character without Shift on a US layout, matched after
// lower-casing ("V" and "v" both give 9); none when no key types it.
std::optional<std::uint16_t> keyCodeForCharacter(std::string_view character);

// How a key is named in the interface: "V", "5", "/", "↩", "Tab", "Space", "F5", "←";
// "?" for a key code without a name.
std::string keyName(std::uint32_t keyCode);

// A shortcut in Linux words, modifiers in the fixed order Ctrl, Alt, Super, Shift:
// (9, ⌃⇧) -> "Super+Shift+V", (36, ⌘) -> "Ctrl+↩".
std::string displayText(std::uint32_t keyCode, std::uint32_t carbonModifiers);
// The same words one by one, for drawing each as a key of its own: {"Super", "Shift", "V"}.
std::vector<std::string> displayParts(std::uint32_t keyCode, std::uint32_t carbonModifiers);
// The modifiers alone in the same words and order, for a pointer gesture ("Ctrl" of "Ctrl+click");
// empty when none is held.
std::string modifierText(std::uint32_t carbonModifiers);

// A text with chords written in the design's glyphs ("Press ⌘Y", "⇧Space", "⇧↑↓") with each chord
// in the words of displayText ("Press Ctrl+Y", "Shift+Space", "Shift+↑↓"). A chord is one or more
// of ⌃⌥⇧⌘ followed by a key: "Space", "Tab", a letter, digit, arrow or ↩. Glyphs that start no
// chord stay as they are.
std::string replacingGlyphChords(std::string_view text);

} // namespace orvel::KeyCodes
