/*
 * Trims a buffer to the whole 2 MiB blocks inside it and passes just those to the kernel.
 */
#include "OrvelCore/Base/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace orvel::HugePages {

void advise(void* data, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    if (data == nullptr || bytes < 2 * huge)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up, end down: 5 MiB at address 1 MiB gives 2 to 6 MiB.
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (last > first)
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace orvel::HugePages
