#pragma once

#include <functional>

namespace orvel {

// Told the fraction done, from 0 to 1, on the exporting thread. May be empty.
using ExportProgress = std::function<void(double fraction)>;

} // namespace orvel
