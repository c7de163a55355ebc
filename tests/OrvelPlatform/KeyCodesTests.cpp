/*
 * Pins down the translations between numeric key codes, X11 keysyms, typed characters, modifier
 * masks and the words shown for a shortcut. Most tests walk a constexpr table, and the value
 * streamed after an expectation names the failing row. The lookups return std::optional, because 0
 * is a real key code (the A key) and cannot mean "no key". Two directions are tied together: a
 * code's keysym must lead back to the code, and a modifier mask must survive the trip through
 * Modifiers. The last tests cover text, from a single chord up to glyph chords inside a sentence.
 */
#include "OrvelPlatform/Input/KeyCodes.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orvel {
namespace {

using namespace KeyCodes;

// The keysym is the one the key gives without Shift: code 18 is XK_1, not XK_exclam. Keypad keys
// keep keysyms of their own, so 76 is XK_KP_Enter while 36 is XK_Return. Codes with no entry,
// inside the table or past its end, must give std::nullopt and not a neighbour's keysym.
TEST(KeyCodes, KeysMapToTheUsKeysymOfTheSameKey) {
    struct Case {
        std::uint32_t keyCode;
        std::optional<std::uint32_t> keysym;
    };
    constexpr Case cases[] = {
        {0, XK_a},
        {1, XK_s},
        {8, XK_c},
        {9, XK_v},
        {11, XK_b},
        {12, XK_q},
        {16, XK_y},
        {17, XK_t},
        {18, XK_1},
        {22, XK_6},
        {23, XK_5},
        {24, XK_equal},
        {25, XK_9},
        {27, XK_minus},
        {29, XK_0},
        {30, XK_bracketright},
        {33, XK_bracketleft},
        {39, XK_apostrophe},
        {41, XK_semicolon},
        {42, XK_backslash},
        {43, XK_comma},
        {44, XK_slash},
        {47, XK_period},
        {50, XK_grave},
        {36, XK_Return},
        {48, XK_Tab},
        {49, XK_space},
        {51, XK_BackSpace},
        {53, XK_Escape},
        {76, XK_KP_Enter},
        {82, XK_KP_0},
        {92, XK_KP_9},
        {114, XK_Insert},
        {115, XK_Home},
        {116, XK_Prior},
        {117, XK_Delete},
        {119, XK_End},
        {121, XK_Next},
        {122, XK_F1},
        {120, XK_F2},
        {99, XK_F3},
        {118, XK_F4},
        {96, XK_F5},
        {111, XK_F12},
        {90, XK_F20},
        {123, XK_Left},
        {124, XK_Right},
        {125, XK_Down},
        {126, XK_Up},
        // No key for a shortcut: ISO section, modifier keys, Fn, volume, beyond the table.
        {10, std::nullopt},
        {55, std::nullopt},
        {56, std::nullopt},
        {59, std::nullopt},
        {63, std::nullopt},
        {72, std::nullopt},
        {127, std::nullopt},
        {1009, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keysym(c.keyCode), c.keysym) << c.keyCode;
    }
}

// Codes without a keysym are skipped. The round trip also proves that no two codes share a keysym:
// if two did, the lookup could return just one of them and the other would fail here.
TEST(KeyCodes, EveryMappedKeyComesBackFromItsKeysym) {
    for (std::uint32_t code = 0; code < 128; ++code) {
        if (const auto sym = keysym(code)) {
            EXPECT_EQ(keyCode(*sym), code) << code;
        }
    }
}

// This direction takes many keysyms to one key: XK_V and XK_v both give 9, though keysym(9) gives
// just XK_v. Keysym 0 must give std::nullopt and not key code 0, which would turn "no keysym" into
// the A key.
TEST(KeyCodes, RecordedKeysymsIncludeShiftedAndKeypadForms) {
    struct Case {
        std::uint32_t keysym;
        std::optional<std::uint16_t> keyCode;
    };
    constexpr Case cases[] = {
        {XK_V, 9},
        {XK_v, 9},
        {XK_exclam, 18},
        {XK_at, 19},
        {XK_parenleft, 25},
        {XK_underscore, 27},
        {XK_plus, 24},
        {XK_question, 44},
        {XK_asciitilde, 50},
        {XK_ISO_Left_Tab, 48},
        {XK_KP_End, 83},
        {XK_KP_Delete, 65},
        {XK_Shift_L, std::nullopt},
        {XK_Super_L, std::nullopt},
        {XK_eacute, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCode(c.keysym), c.keyCode) << std::hex << c.keysym;
    }
}

// Letters match in either case, but other characters must be what the key types without Shift. So
// "!" finds nothing here, although keyCode(XK_exclam) gives 18. Return is found by "\r" and not by
// "\n".
TEST(KeyCodes, CharacterLookupFindsTheUnshiftedUsKey) {
    struct Case {
        std::string_view character;
        std::optional<std::uint16_t> keyCode;
    };
    constexpr Case cases[] = {
        {"v", 9},
        {"V", 9},
        {"c", 8},
        {"a", 0},
        {"1", 18},
        {"/", 44},
        {"=", 24},
        {" ", 49},
        {"\t", 48},
        {"\r", 36},
        // Only with Shift, not ASCII, not one character.
        {"!", std::nullopt},
        {"?", std::nullopt},
        {"é", std::nullopt},
        {"", std::nullopt},
        {"vv", std::nullopt},
        {"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCodeForCharacter(c.character), c.keyCode) << c.character;
    }
}

TEST(KeyCodes, CarbonModifiersBecomeLinuxModifiers) {
    struct Case {
        std::uint32_t carbon;
        Modifiers expected;
    };
    // Rows may hold modifier bits alone, since each is checked in both directions. A row with
    // 0x400 would fail the way back: modifiers() drops that bit, so carbonModifiers() would return
    // a smaller mask. The combined rows also fix the bit values: 0x300 is Ctrl 0x100 with Shift
    // 0x200, 0x1100 adds Super 0x1000 to Ctrl, and 0x1b00 leaves 0x800 for Alt.
    constexpr Case cases[] = {
        {0, {}},
        {ctrlMask, {.ctrl = true}},
        {altMask, {.alt = true}},
        {superMask, {.super = true}},
        {shiftMask, {.shift = true}},
        {0x300, {.ctrl = true, .shift = true}},
        {0x1100, {.ctrl = true, .super = true}},
        {0x1b00, {.ctrl = true, .alt = true, .super = true, .shift = true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modifiers(c.carbon), c.expected) << std::hex << c.carbon;
        EXPECT_EQ(carbonModifiers(c.expected), c.carbon) << std::hex << c.carbon;
    }
    // Caps Lock (0x400) and the right-hand and key-state bits are not part of a chord.
    EXPECT_EQ(modifiers(0x300 | 0x400 | 0x80 | 0x2000 | 0x4000), modifiers(0x300));
}

// The order is Ctrl, Alt, Super, Shift and then the key, whatever the order of the masks in the
// call. Bits that are no modifier leave no trace, so 0x300 | 0x400 reads like 0x300. A code
// without a key, such as 10, still shows as "?", so the text never ends in a bare "+".
TEST(KeyCodes, DisplayTextUsesLinuxWordsInAFixedOrder) {
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        std::string_view text;
    };
    constexpr Case cases[] = {
        {9, superMask | shiftMask, "Super+Shift+V"},
        {9, ctrlMask | shiftMask, "Ctrl+Shift+V"},
        {36, ctrlMask, "Ctrl+↩"},
        {36, shiftMask, "Shift+↩"},
        {36, 0, "↩"},
        {8, ctrlMask | superMask, "Ctrl+Super+C"},
        {35, ctrlMask | altMask, "Ctrl+Alt+P"},
        {9, 0x1b00, "Ctrl+Alt+Super+Shift+V"},
        {49, shiftMask, "Shift+Space"},
        {51, ctrlMask, "Ctrl+Backspace"},
        {117, 0, "Delete"},
        {53, 0, "Esc"},
        {48, shiftMask, "Shift+Tab"},
        {76, 0, "Enter"},
        {44, ctrlMask, "Ctrl+/"},
        {42, altMask, "Alt+\\"},
        {18, ctrlMask, "Ctrl+1"},
        {96, 0, "F5"},
        {116, superMask, "Super+Page Up"},
        {123, altMask | shiftMask, "Alt+Shift+←"},
        {126, 0, "↑"},
        {83, ctrlMask, "Ctrl+Num 1"},
        {10, ctrlMask, "Ctrl+?"},
        {9, 0x300 | 0x400, "Ctrl+Shift+V"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayText(c.keyCode, c.modifiers), c.text) << c.keyCode << " " << std::hex << c.modifiers;
    }
}

TEST(KeyCodes, DisplayPartsAreTheWordsOfTheTextOneByOne) {
    EXPECT_EQ(displayParts(9, superMask | shiftMask), (std::vector<std::string>{"Super", "Shift", "V"}));
    EXPECT_EQ(displayParts(9, 0x1b00), (std::vector<std::string>{"Ctrl", "Alt", "Super", "Shift", "V"}));
    EXPECT_EQ(displayParts(36, 0), (std::vector<std::string>{"↩"}));
    // A key whose name holds "+" stays one word.
    EXPECT_EQ(displayParts(69, ctrlMask), (std::vector<std::string>{"Ctrl", "Num +"}));
    // The text is the parts joined with "+", and it cannot be split back: cutting "Ctrl+Num +" at
    // each "+" would give "Ctrl", "Num " and an empty word. Code that needs the single words has
    // to call displayParts.
    EXPECT_EQ(displayText(69, ctrlMask), "Ctrl+Num +");
}

// With no modifier set the result is empty, and a chord has no trailing "+", so a caller that adds
// a key must supply the separator itself.
TEST(KeyCodes, ModifierTextIsTheChordWithoutItsKey) {
    struct Case {
        std::uint32_t modifiers;
        std::string_view text;
    };
    constexpr Case cases[] = {
        {ctrlMask, "Ctrl"}, {altMask, "Alt"}, {superMask | shiftMask, "Super+Shift"},
        {0x1b00, "Ctrl+Alt+Super+Shift"}, {0, ""}, {0x80, ""}, // a bit no modifier stands for
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modifierText(c.modifiers), c.text) << std::hex << c.modifiers;
    }
}

// The glyphs change meaning on the way: ⌘ becomes Ctrl and ⌃ becomes Super. The words come out in
// the fixed order and not in that of the glyphs, so "⌃⌥⇧⌘K" gives "Ctrl+Alt+Super+Shift+K". A
// chord takes one key directly after its glyphs: in "⇧↑↓" Shift joins the first arrow and the
// second stays plain text.
TEST(KeyCodes, GlyphChordsInATextBecomeKeyWords) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    constexpr Case cases[] = {
        {"⇧Space or ⌘Y opens a big preview", "Shift+Space or Ctrl+Y opens a big preview"},
        {"Select items with ⇧↑↓ and paste", "Select items with Shift+↑↓ and paste"},
        {"⌘⇧V palette", "Ctrl+Shift+V palette"},
        {"⌃⌥⇧⌘K", "Ctrl+Alt+Super+Shift+K"},
        {"Press ⌘↩ to paste", "Press Ctrl+↩ to paste"},
        // A glyph that starts no chord, and the "⌘ scroll" of the platform words, stay.
        {"⌘ scroll to zoom", "⌘ scroll to zoom"},
        {"ends with ⌘", "ends with ⌘"},
        {"no glyphs — “quoted”", "no glyphs — “quoted”"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replacingGlyphChords(c.text), c.shown) << c.text;
    }

    // Mended: each glyph of a run with no key after it was read to the run's end again, so the
    // time grew with the square of the run (seconds for 60 KB; this run of 2 MB took the better
    // part of an hour). A run is read once, whatever its length.
    std::string run;
    // 700,000 glyphs of three UTF-8 bytes each make 2,100,000 bytes. The three glyphs repeat in
    // turn and ⌃ is not among them.
    for (int i = 0; i < 700'000; ++i) {
        run += i % 3 == 0 ? "⌘" : i % 3 == 1 ? "⇧" : "⌥";
    }
    // The first three texts have no key right after the run and must come back unchanged. With "K"
    // behind it the whole run is one chord that names each modifier once, without Super as the run
    // holds no ⌃. The last text shows that a chord after an unused run is still found.
    const struct {
        std::string text;
        std::string shown;
    } runs[] = {
        {run, run},
        {"ends with " + run, "ends with " + run},
        {run + " scroll", run + " scroll"},
        {run + "K", "Ctrl+Alt+Shift+K"},
        {run + " then ⌃Space", run + " then Super+Space"},
    };
    for (const auto& c : runs) {
        EXPECT_EQ(replacingGlyphChords(c.text), c.shown) << c.text.size() << " bytes";
    }
}

} // namespace
} // namespace orvel
