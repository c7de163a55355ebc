/*
 * Maps the row-button and stack-separator settings to translated titles, one overload per enum;
 * neither switch has a default, so compilers can warn about an enumerator left out.
 */
#include "OrvelUI/Settings/ChoiceWords.h"

#include "OrvelUI/Shared/Tr.h"

namespace orvel::ChoiceWords {

using ui::Tr;

QString title(RowButtons buttons) {
    switch (buttons) {
    case RowButtons::hoverAndSelection: return Tr::tr("On hover and on the selected item");
    case RowButtons::hover: return Tr::tr("On hover only");
    case RowButtons::never: return Tr::tr("Never (keyboard only)");
    }
    // Reached by a value that no case names: the title is then empty.
    return {};
}

QString title(StackSeparator separator) {
    switch (separator) {
    case StackSeparator::none: return Tr::tr("Nothing");
    case StackSeparator::newline: return Tr::tr("New line");
    case StackSeparator::tab: return Tr::tr("Tab (form fields)");
    case StackSeparator::returnKey: return Tr::tr("Return");
    case StackSeparator::comma: return Tr::tr("Comma");
    }
    return {};
}

} // namespace orvel::ChoiceWords
