/*
 * Reads the limit pair before writing, because setrlimit replaces the soft and hard values
 * together.
 */
#include "OrvelCore/Base/CrashDumps.h"

#include <sys/resource.h>

namespace orvel::CrashDumps {

void forbid() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
}

} // namespace orvel::CrashDumps
