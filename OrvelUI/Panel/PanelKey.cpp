/*
 * Translates a Qt key event into the panel's own key codes and modifier masks. Modifiers are
 * gathered first, then the key is looked up among the named keys, and failing that as a printable
 * ASCII character. A key found in neither way keeps its modifiers and repeat flag but has no code.
 */
#include "OrvelUI/Panel/PanelKey.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelPlatform/Input/KeyCodes.h"

#include <QKeyEvent>

#include <array>
#include <utility>

namespace orvel {
namespace {

// Keys that are not characters, by Qt's name.
constexpr std::array<std::pair<int, std::uint16_t>, 13> namedKeys{{
    {Qt::Key_Return, KeyCodes::returnKey},
    {Qt::Key_Enter, KeyCodes::keypadEnter},
    {Qt::Key_Tab, KeyCodes::tab},
    {Qt::Key_Backtab, KeyCodes::tab}, // Shift+Tab
    {Qt::Key_Space, KeyCodes::space},
    {Qt::Key_Backspace, KeyCodes::deleteKey},
    {Qt::Key_Escape, KeyCodes::escape},
    {Qt::Key_PageUp, KeyCodes::pageUp},
    {Qt::Key_PageDown, KeyCodes::pageDown},
    {Qt::Key_Left, KeyCodes::leftArrow},
    {Qt::Key_Right, KeyCodes::rightArrow},
    {Qt::Key_Down, KeyCodes::downArrow},
    {Qt::Key_Up, KeyCodes::upArrow},
}};

} // namespace

PanelKey PanelKey::from(const QKeyEvent& event) {
    PanelKey key;
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods.testFlag(Qt::ControlModifier)) {
        key.modifiers |= KeyCodes::ctrlMask;
    }
    if (mods.testFlag(Qt::ShiftModifier)) {
        key.modifiers |= KeyCodes::shiftMask;
    }
    if (mods.testFlag(Qt::AltModifier)) {
        key.modifiers |= KeyCodes::altMask;
    }
    if (mods.testFlag(Qt::MetaModifier)) {
        key.modifiers |= KeyCodes::superMask;
    }
    key.isRepeat = event.isAutoRepeat();
    const int qtKey = event.key();
    for (const auto& [named, code] : namedKeys) {
        if (named == qtKey) {
            // Named keys return with chars left empty, so commands must match them by code.
            key.keyCode = code;
            return key;
        }
    }
    // Printable ASCII: Qt's key value is the keysym of the character typed.
    if (qtKey > 0x20 && qtKey < 0x7f) {
        // Qt reports letter keys as capitals, so P is lowered to p before the lookup.
        const auto keysym = static_cast<std::uint32_t>(Ascii::lower(static_cast<char>(qtKey)));
        if (const std::optional<std::uint16_t> code = KeyCodes::keyCode(keysym)) {
            key.keyCode = code;
            const std::string name = KeyCodes::keyName(*code);
            // The character comes from the key's name, not from what was typed, so Shift+1 on a US
            // layout yields "1". Longer names are not characters and leave chars empty.
            if (name.size() == 1) {
                key.chars = std::string(1, Ascii::lower(name.front()));
            }
        }
    }
    return key;
}

std::string PanelKey::text() const {
    return keyCode ? KeyCodes::displayText(*keyCode, modifiers) : std::string();
}

} // namespace orvel
