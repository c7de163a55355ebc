#include "OrvelCore/Base/CrashDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace orvel::CrashDumps {

void forbid(Tracing tracing) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
    if (tracing == Tracing::refused) {
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
}

} // namespace orvel::CrashDumps
