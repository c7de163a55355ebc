/*
 * Translates key codes and modifier masks into X keysyms, into words for display, and back from
 * keysyms and characters. One table ties each key code to its keysym and its name, and nearly
 * every function is a linear search in it; a second table adds further keysyms for recorded key
 * events only. The display functions build on each other: modifier words first, then the key name,
 * then the joined text. Replacing glyph chords in a text reuses both the character lookup and that
 * display text. The tables are constant, so no order of calls is needed.
 */
#include "OrvelPlatform/Input/KeyCodes.h"

#include "OrvelCore/Base/Ascii.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>

namespace orvel::KeyCodes {
namespace {

struct Key {
    std::uint16_t code;
    // The unshifted keysym, lower-case for letters. Both keyCode and keyCodeForCharacter fold
    // upper case before they search for it.
    std::uint32_t keysym;
    std::string_view name;
};

// In ascending key-code order: a character lookup takes the lowest code that types it.
constexpr Key keys[] = {
    {0, XK_a, "A"},
    {1, XK_s, "S"},
    {2, XK_d, "D"},
    {3, XK_f, "F"},
    {4, XK_h, "H"},
    {5, XK_g, "G"},
    {6, XK_z, "Z"},
    {7, XK_x, "X"},
    {8, XK_c, "C"},
    {9, XK_v, "V"},
    {11, XK_b, "B"},
    {12, XK_q, "Q"},
    {13, XK_w, "W"},
    {14, XK_e, "E"},
    {15, XK_r, "R"},
    {16, XK_y, "Y"},
    {17, XK_t, "T"},
    {18, XK_1, "1"},
    {19, XK_2, "2"},
    {20, XK_3, "3"},
    {21, XK_4, "4"},
    {22, XK_6, "6"},
    {23, XK_5, "5"},
    {24, XK_equal, "="},
    {25, XK_9, "9"},
    {26, XK_7, "7"},
    {27, XK_minus, "-"},
    {28, XK_8, "8"},
    {29, XK_0, "0"},
    {30, XK_bracketright, "]"},
    {31, XK_o, "O"},
    {32, XK_u, "U"},
    {33, XK_bracketleft, "["},
    {34, XK_i, "I"},
    {35, XK_p, "P"},
    {36, XK_Return, "↩"},
    {37, XK_l, "L"},
    {38, XK_j, "J"},
    {39, XK_apostrophe, "'"},
    {40, XK_k, "K"},
    {41, XK_semicolon, ";"},
    {42, XK_backslash, "\\"},
    {43, XK_comma, ","},
    {44, XK_slash, "/"},
    {45, XK_n, "N"},
    {46, XK_m, "M"},
    {47, XK_period, "."},
    {48, XK_Tab, "Tab"},
    {49, XK_space, "Space"},
    {50, XK_grave, "`"},
    {51, XK_BackSpace, "Backspace"},
    {53, XK_Escape, "Esc"},
    {64, XK_F17, "F17"},
    {65, XK_KP_Decimal, "Num ."},
    {67, XK_KP_Multiply, "Num *"},
    {69, XK_KP_Add, "Num +"},
    {75, XK_KP_Divide, "Num /"},
    {76, XK_KP_Enter, "Enter"},
    {78, XK_KP_Subtract, "Num -"},
    {79, XK_F18, "F18"},
    {80, XK_F19, "F19"},
    {81, XK_KP_Equal, "Num ="},
    {82, XK_KP_0, "Num 0"},
    {83, XK_KP_1, "Num 1"},
    {84, XK_KP_2, "Num 2"},
    {85, XK_KP_3, "Num 3"},
    {86, XK_KP_4, "Num 4"},
    {87, XK_KP_5, "Num 5"},
    {88, XK_KP_6, "Num 6"},
    {89, XK_KP_7, "Num 7"},
    {90, XK_F20, "F20"},
    {91, XK_KP_8, "Num 8"},
    {92, XK_KP_9, "Num 9"},
    {96, XK_F5, "F5"},
    {97, XK_F6, "F6"},
    {98, XK_F7, "F7"},
    {99, XK_F3, "F3"},
    {100, XK_F8, "F8"},
    {101, XK_F9, "F9"},
    {103, XK_F11, "F11"},
    {105, XK_F13, "F13"},
    {106, XK_F16, "F16"},
    {107, XK_F14, "F14"},
    {109, XK_F10, "F10"},
    {111, XK_F12, "F12"},
    {113, XK_F15, "F15"},
    {114, XK_Insert, "Insert"}, // the Help key sits where PC keyboards have Insert
    {115, XK_Home, "Home"},
    {116, XK_Prior, "Page Up"},
    {117, XK_Delete, "Delete"},
    {118, XK_F4, "F4"},
    {119, XK_End, "End"},
    {120, XK_F2, "F2"},
    {121, XK_Next, "Page Down"},
    {122, XK_F1, "F1"},
    {123, XK_Left, "←"},
    {124, XK_Right, "→"},
    {125, XK_Down, "↓"},
    {126, XK_Up, "↑"},
};

// Keysyms a key event can carry besides the plain one: Shift's level of the US
// layout, Shift+Tab, and the keypad with Num Lock off.
struct Alias {
    std::uint32_t keysym;
    std::uint16_t code;
};
// Searched by keyCode alone. The Shift level is dropped here, so the caller has to take Shift from
// the event's modifiers: XK_exclam gives 18, the same as XK_1.
constexpr Alias aliases[] = {
    {XK_exclam, 18},     {XK_at, 19},           {XK_numbersign, 20}, {XK_dollar, 21},    {XK_asciicircum, 22},
    {XK_percent, 23},    {XK_plus, 24},         {XK_parenleft, 25},  {XK_ampersand, 26}, {XK_underscore, 27},
    {XK_asterisk, 28},   {XK_parenright, 29},   {XK_braceright, 30}, {XK_braceleft, 33}, {XK_quotedbl, 39},
    {XK_colon, 41},      {XK_bar, 42},          {XK_less, 43},       {XK_question, 44},  {XK_greater, 47},
    {XK_asciitilde, 50}, {XK_ISO_Left_Tab, 48}, {XK_KP_Delete, 65},  {XK_KP_Insert, 82}, {XK_KP_End, 83},
    {XK_KP_Down, 84},    {XK_KP_Next, 85},      {XK_KP_Left, 86},    {XK_KP_Begin, 87},  {XK_KP_Right, 88},
    {XK_KP_Home, 89},    {XK_KP_Up, 91},        {XK_KP_Prior, 92},
};

// Returns a pointer into the constant table, or null for a code it lacks, such as 10 or 52. The
// full 32-bit value is compared, so 0x10009 is not mistaken for 9.
const Key* findCode(std::uint32_t code) {
    const auto it = std::ranges::find(keys, code, &Key::code);
    return it == std::end(keys) ? nullptr : &*it;
}

} // namespace

Modifiers modifiers(std::uint32_t carbon) {
    return {
        .ctrl = (carbon & ctrlMask) != 0,
        .alt = (carbon & altMask) != 0,
        .super = (carbon & superMask) != 0,
        .shift = (carbon & shiftMask) != 0,
    };
}

// The inverse of modifiers() for the four known masks: ctrl and alt give 0x100 | 0x800 = 0x900.
// Other bits of a mask are lost on a trip through Modifiers.
std::uint32_t carbonModifiers(Modifiers m) {
    return (m.ctrl ? ctrlMask : 0) | (m.alt ? altMask : 0) | (m.super ? superMask : 0) |
           (m.shift ? shiftMask : 0);
}

std::optional<std::uint32_t> keysym(std::uint32_t keyCode) {
    if (const Key* key = findCode(keyCode)) {
        return key->keysym;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> keyCode(std::uint32_t sym) {
    if (sym >= XK_A && sym <= XK_Z) {
        // The upper- and lower-case keysyms lie a constant 0x20 apart: XK_V (0x56) becomes XK_v
        // (0x76), which the table maps to 9.
        sym += XK_a - XK_A;
    }
    if (const auto it = std::ranges::find(keys, sym, &Key::keysym); it != std::end(keys)) {
        return it->code;
    }
    if (const auto it = std::ranges::find(aliases, sym, &Alias::keysym); it != std::end(aliases)) {
        return it->code;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> keyCodeForCharacter(std::string_view character) {
    if (character.size() != 1) {
        return std::nullopt; // every key of the US layout types one ASCII character
    }
    const auto c = static_cast<unsigned char>(Ascii::lower(character.front()));
    std::uint32_t sym = 0;
    if (c >= 0x20 && c < 0x7f) {
        sym = c; // printable Latin-1 keysyms equal their code points
    } else if (c == '\b' || c == '\t' || c == '\r' || c == 0x1b) {
        // These keysyms are the ASCII control code in the low byte under 0xff: '\t' (0x09) gives
        // 0xff09, XK_Tab. A line feed is not among them and gives no key.
        sym = 0xff00 | c; // BackSpace, Tab, Return, Escape
    } else {
        return std::nullopt;
    }
    // The aliases are left out on purpose of the contract: "!" needs Shift and so gives no key
    // here, although keyCode accepts XK_exclam.
    if (const auto it = std::ranges::find(keys, sym, &Key::keysym); it != std::end(keys)) {
        return it->code;
    }
    return std::nullopt;
}

std::string keyName(std::uint32_t keyCode) {
    if (const Key* key = findCode(keyCode)) {
        return std::string(key->name);
    }
    return "?";
}

namespace {

std::vector<std::string> modifierParts(std::uint32_t carbon) {
    const Modifiers m = modifiers(carbon);
    std::vector<std::string> parts;
    // The order of this array is the display order, whatever the order of the bits in the mask.
    for (const auto& [held, word] : std::array<std::pair<bool, std::string_view>, 4>{
             {{m.ctrl, "Ctrl"}, {m.alt, "Alt"}, {m.super, "Super"}, {m.shift, "Shift"}}}) {
        if (held) {
            parts.emplace_back(word);
        }
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        // An empty text marks the first part, which gets no "+" before it. This relies on parts
        // that are not empty, as the modifier words and key names are.
        text += text.empty() ? part : "+" + part;
    }
    return text;
}

} // namespace

std::vector<std::string> displayParts(std::uint32_t keyCode, std::uint32_t carbon) {
    std::vector<std::string> parts = modifierParts(carbon);
    // The key is the last part and is present even for an unknown code, as "?"; with no modifiers
    // it is the only one.
    parts.push_back(keyName(keyCode));
    return parts;
}

std::string displayText(std::uint32_t keyCode, std::uint32_t carbon) {
    return joined(displayParts(keyCode, carbon));
}

std::string modifierText(std::uint32_t carbon) {
    return joined(modifierParts(carbon));
}

// Scans from left to right: at each position it reads a run of modifier glyphs, then tries to read
// one key after it. With both, the chord's words are written; otherwise the input is copied. "⌘Y"
// collects 0x100, finds code 16 and becomes "Ctrl+Y".
std::string replacingGlyphChords(std::string_view text) {
    constexpr std::array<std::pair<std::string_view, std::uint32_t>, 4> modifierGlyphs{{
        {"\u2303", superMask}, {"\u2325", altMask}, {"\u21e7", shiftMask}, {"\u2318", ctrlMask}}};
    constexpr std::array<std::pair<std::string_view, std::uint16_t>, 8> namedKeys{{
        {"Space", space}, {"Tab", tab}, {"\u21a9", returnKey}, {"\u2190", leftArrow},
        {"\u2192", rightArrow}, {"\u2193", downArrow}, {"\u2191", upArrow}, {"\u238b", escape}}};
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t modifiers = 0;
        std::size_t end = at;
        // Repeats until a whole pass over the four glyphs finds nothing, so they may come in any
        // order; a repeated glyph sets the same bit again.
        for (bool found = true; found;) {
            found = false;
            for (const auto& [glyph, mask] : modifierGlyphs) {
                if (text.substr(end).starts_with(glyph)) {
                    modifiers |= mask;
                    end += glyph.size();
                    found = true;
                }
            }
        }
        std::optional<std::uint16_t> key;
        // Without a modifier no key is looked for, so ordinary words and lone arrows stay as
        // written.
        if (modifiers != 0) {
            // Names go before single characters; otherwise "⇧Space" would match the S key and
            // become "Shift+Space" only by its leftover letters.
            for (const auto& [name, code] : namedKeys) {
                if (text.substr(end).starts_with(name)) {
                    key = code;
                    end += name.size();
                    break;
                }
            }
            // A blank would itself be found as the Space key, turning "⌘ click" into
            // "Ctrl+Spaceclick"; only the written word "Space" names that key.
            if (!key && end < text.size() && text[end] != ' ') {
                if (const auto code = keyCodeForCharacter(text.substr(end, 1))) {
                    key = code;
                    end += 1;
                }
            }
        }
        if (key) {
            out += displayText(*key, modifiers);
            at = end;
        } else {
            // Every later glyph of a run that ends without a key ends at the same place, with no
            // key either: the run stays as written, read once.
            const std::size_t next = std::max(end, at + 1);
            out.append(text.substr(at, next - at));
            at = next;
        }
    }
    return out;
}

} // namespace orvel::KeyCodes
