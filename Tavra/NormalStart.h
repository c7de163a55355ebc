#pragma once

#include "Tavra/ArgumentList.h"
#include "Tavra/Tr.h"

#include <string_view>

namespace orvel {

// Printed when there is no X display to run on.
inline constexpr std::string_view noDisplayMessage = QT_TRANSLATE_NOOP(
    "Tavra", "Tavra needs an X11 display and could not open one (is DISPLAY set?). It runs in X11 "
             "sessions and, on Wayland, through Xwayland.");

// Whether an X display can be opened, without starting Qt.
bool hasXDisplay();

// The menu-bar application: display check, one running copy per data folder, the migration
// from an older build, the store, then the event loop until quit. Returns the exit status.
int runNormalStart(int& argc, char** argv, const ArgumentList& arguments);

} // namespace orvel
