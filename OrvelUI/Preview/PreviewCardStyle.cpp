/*
 * Hands labels and symbols to ThemedLabels and composes shortcut texts from KeyCodes.
 */
#include "OrvelUI/Preview/PreviewCardStyle.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Shared/ThemedLabels.h"

namespace orvel::PreviewCardStyle {

QLabel* label(const QString& text, const QFont& font, ThemeColor colour, QWidget* parent) {
    return ThemedLabels::label(text, font, colour, parent);
}

QLabel* symbol(std::string_view name, double points, ThemeColor colour, QWidget* parent) {
    return ThemedLabels::symbol(name, points, colour, parent);
}

QString keys(std::string_view character, bool command, bool shift) {
    const auto code = KeyCodes::keyCodeForCharacter(character);
    // A character without a key code comes back as it is, and command and shift then leave no
    // trace in the text.
    if (!code) {
        return QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size()));
    }
    // The masks combine bitwise: both flags give Ctrl with Shift, neither gives 0.
    const std::uint32_t modifiers = (command ? KeyCodes::ctrlMask : 0) | (shift ? KeyCodes::shiftMask : 0);
    return QString::fromStdString(KeyCodes::displayText(*code, modifiers));
}

} // namespace orvel::PreviewCardStyle
