#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QKeyEvent;

namespace orvel {

// A key press as the panel's command table reads it: the key code in the numbering that
// settings and logic keep (36 Return, 125 Down, ...), the modifiers as KeyCodes masks
// (ctrlMask for Ctrl, altMask for Alt, superMask for Super), and the key's character without modifiers,
// lower-cased ("p", "1", "/"; a shifted digit or symbol of the US layout reads as its
// unshifted key). Keys outside the table have no key code and no characters.
struct PanelKey {
    std::optional<std::uint16_t> keyCode;
    std::uint32_t modifiers = 0; // KeyCodes::ctrlMask | shiftMask | altMask | superMask
    std::string chars;
    bool isRepeat = false;

    // The one translation of a Qt key event for the panel.
    static PanelKey from(const QKeyEvent& event);

    bool has(std::uint32_t mask) const { return (modifiers & mask) != 0; }
    // Exactly these modifiers, no others of the four.
    bool only(std::uint32_t mask) const { return modifiers == mask; }
    bool isKey(std::uint16_t code) const { return keyCode == code; }
    // The key as the interface names it ("Ctrl+Shift+P"); empty without a key code.
    std::string text() const;
};

} // namespace orvel
