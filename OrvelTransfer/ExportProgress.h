#pragma once

#include <functional>

namespace orvel {

// Told the fraction done, from 0 to 1, on the exporting thread. May be empty. It may throw
// TransferCancelled before the fraction reaches 1 to stop the export: no file is left behind.
using ExportProgress = std::function<void(double fraction)>;

} // namespace orvel
