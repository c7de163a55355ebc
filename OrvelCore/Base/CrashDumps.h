#pragma once

namespace orvel::CrashDumps {

enum class Tracing {
    allowed, // the process stays dumpable: Tavra reads a companion's /proc/<pid>/exe to know who asks
    refused,
};

// Called first thing in main(). A core file of Tavra's processes could hold the lock key, API
// keys or unlocked clip text, so none is written: the soft core size limit becomes zero (the
// hard limit stays, so programs started from here may raise theirs again). With
// Tracing::refused the process is also marked not dumpable, which stops core files whatever the
// limit and keeps other processes of the same user from attaching to it or reading its memory.
void forbid(Tracing tracing);

} // namespace orvel::CrashDumps
