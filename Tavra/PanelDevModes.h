#pragma once

#include "Tavra/ArgumentList.h"

namespace orvel {

// The panel's developer modes, run with the panel and the history of the data folder
// (ORVEL_DATA_DIR for a scratch one) but without the rest of the application:
// `--bench-open N` and `--bench-scroll` print their lines and quit, `--show-panel` opens the
// panel and runs until the process is told to quit.
bool isPanelDevMode(const ArgumentList& arguments);
int runPanelDevMode(int& argc, char** argv, const ArgumentList& arguments);

} // namespace orvel
