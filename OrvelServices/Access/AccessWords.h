#pragma once

#include "OrvelCapture/PasteboardAccess.h"

#include <QString>

// How a window words the clipboard-access state the capture module reports.
namespace orvel::AccessWords {

QString title(PasteboardAccess access);
// What the state means for capture and what the user can do about it.
QString explanation(PasteboardAccess access);

} // namespace orvel::AccessWords
