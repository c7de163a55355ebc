#pragma once

#include "OrvelCore/Settings/RowButtons.h"
#include "OrvelCore/Text/StackSeparator.h"

#include <QString>

// The settings' choices as the pickers show them.
namespace orvel::ChoiceWords {

QString title(RowButtons buttons);
QString title(StackSeparator separator);

} // namespace orvel::ChoiceWords
