#pragma once

// The core file size limit of a process, as /proc/<pid>/limits shows it.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>

namespace orvel::test {

// The soft limit's column ("0", "unlimited", a number of bytes); none when unreadable.
inline std::optional<std::string> softCoreLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    constexpr std::string_view title = "Max core file size";
    while (std::getline(limits, line)) {
        if (line.starts_with(title)) {
            std::istringstream fields(line.substr(title.size()));
            std::string soft;
            fields >> soft;
            return soft;
        }
    }
    return std::nullopt;
}

// In a child before exec: the soft limit as high as the hard one, so that a program that does
// not lower it shows a limit other than zero (shells usually start at zero).
inline void raiseSoftCoreLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
}

} // namespace orvel::test
