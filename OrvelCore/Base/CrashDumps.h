#pragma once

namespace orvel::CrashDumps {

// Called first thing in main(). A core file of Tavra's processes could hold the lock key, API
// keys or unlocked clip text, so none is written: the soft core size limit becomes zero (the
// hard limit stays, so programs started from here may raise theirs again). The processes stay
// dumpable: the desktop portal refuses every call (file dialogs, the colour scheme) from a
// process whose /proc entry it cannot open, and Tavra reads a companion's /proc/<pid>/exe to know
// who asks.
void forbid();

} // namespace orvel::CrashDumps
