#pragma once

#include <string_view>

namespace orvel {

inline constexpr std::string_view stackSelftestRefusal = "set ORVEL_DATA_DIR to a scratch folder";

// `tavra --stack-selftest`: refuses (status 2) without a scratch folder; otherwise runs the live
// Paste Stack self-test on the X display, writes its report to stack-selftest.txt in the scratch
// folder (a failed write is ignored), prints it and exits 0 when it begins with PASS, else 1.
int runStackSelftestMode(int& argc, char** argv);

} // namespace orvel
